/*
 * Hands flavour choices to the oversampled chain and loads the user's default preset, when one
 * exists, into the host parameters.
 */
#include "plugin/PresetFiles.h"
#include "plugin/QuorlerProcessor.h"

void QuorlerProcessor::applyFlavor (int flavor, bool extra)
{
    chain.applyFlavor (flavors, flavor, extra);
}

void QuorlerProcessor::applyDefaultPreset()
{
    PresetData preset;
    if (! preset.loadDefault())
        return;

    for (const auto& [id, plain] : preset.parameterValues())
        setPlainValue (*parameters.getParameter (id), plain);
    defaultApplied = true;
}

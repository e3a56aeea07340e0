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

    const auto set = [this] (const char* id, float plainValue) {
        auto* parameter = parameters.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    };
    set ("flavor", (float) preset.flavor);
    set ("quorl", preset.lever);
    set ("extra", preset.extra ? 1.0f : 0.0f);
    set ("input", preset.input);
    set ("output", preset.output);
    set ("mix", preset.mix);
    set ("os", (float) preset.os);
    defaultApplied = true;
}

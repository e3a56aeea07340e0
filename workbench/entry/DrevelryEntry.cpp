#include "engine/DrevelProcessor.h"

// The framework's plug-in client calls this once per instance and owns the result: the engine as a
// plug-in of its own, with every module and voice model built.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new drevelry::DrevelProcessor ((int) drevelry::allModulesMask, (int) drevelry::allModelsMask);
}

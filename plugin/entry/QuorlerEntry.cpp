#include "plugin/QuorlerProcessor.h"

// The framework's plug-in client calls this once per instance and owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorlerProcessor();
}

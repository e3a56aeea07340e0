#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Processors own timers and value trees that expect a message manager, as inside a host.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}

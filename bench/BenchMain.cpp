#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Processors own timers and value trees that expect a message manager, as inside a host; it lives
// for the whole run and goes before the program's static objects do.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

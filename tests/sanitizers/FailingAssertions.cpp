#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <iterator>
#include <juce_core/juce_core.h>
#include <sanitizer/common_interface_defs.h>

// Built into every sanitised test executable. That build reports each failed jassert, JUCE's and
// ours, to the current logger; this one, installed before main and kept to the end of the process,
// makes it a failure of the running test, and ends the process when none runs (start-up,
// shutdown), so that no assertion passes unseen. The report carries the stack, which shows the
// call of ours that led into a framework assertion.
namespace
{
juce::String stackOfTheAssertion()
{
    void* frames[24];
    const auto count = backtrace (frames, (int) std::size (frames));
    juce::StringArray lines;
    for (int i = 0; i < count; ++i)
    {
        char frame[512];
        // A return address symbolises as the line after its call; one byte back is the call.
        __sanitizer_symbolize_pc (static_cast<char*> (frames[i]) - 1, "%F %L", frame, sizeof (frame));
        lines.add (frame);
    }

    // From the function that asserted on: what comes before is this logger and JUCE's report.
    auto first = 0;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains ("juce::logAssertion"))
            first = i + 1;

    juce::String text;
    for (int i = first; i < lines.size(); ++i)
        text << "\n    " << lines[i];
    return text;
}

class FailingAssertions final : public juce::Logger
{
public:
    FailingAssertions() { juce::Logger::setCurrentLogger (this); }
    ~FailingAssertions() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        // JUCE's own wording for a failed assertion; everything else goes where it went before.
        if (! message.startsWith ("JUCE Assertion failure in "))
        {
            juce::Logger::outputDebugString (message);
            return;
        }

        const auto report = message + ", reached through:" + stackOfTheAssertion();
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << report;
            return;
        }

        std::fprintf (stderr, "%s\nThe assertion failed outside any test.\n", report.toRawUTF8());
        std::abort();
    }
};

FailingAssertions failingAssertions;
} // namespace

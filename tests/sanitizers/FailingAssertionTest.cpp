#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <thread>

// An assertion that fails must fail the running test, whether it is compiled into our code or into
// the framework's, and on whichever thread it fails.
TEST (FailingAssertionTest, FailsTheRunningTest)
{
    struct Case
    {
        const char* where;
        std::function<void()> fail;
        const char* report;
    };

    const Case cases[] = {
        { "our code", [] { jassertfalse; }, "JUCE Assertion failure in FailingAssertionTest.cpp" },
        // The framework's compiled code wants an absolute path here.
        { "framework code", [] { (void) juce::File ("relative/path"); }, "JUCE Assertion failure in juce_File.cpp" },
        { "another thread",
          []
          {
              std::thread ([]
                           {
                               const auto gain = 0.5f;
                               jassert (gain > 1.0f);
                           })
                  .join();
          },
          "JUCE Assertion failure in FailingAssertionTest.cpp" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (c.fail(), c.report);
    }
}

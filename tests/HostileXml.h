#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace quorler::test
{

struct HostileXml
{
    juce::String label;
    juce::String text;
};

// Texts every reader of XML from outside must refuse, built around the reader's root element and a
// valid document of its format: nesting far deeper than any of the formats holds, the inputs on which
// the framework's reader read past the end of its text and looped forever, cut-off copies of the
// valid document, a document type and entities.
inline std::vector<HostileXml> hostileXml (const juce::String& rootTag, const juce::String& validDocument)
{
    const auto open = "<" + rootTag + ">";
    const auto close = "</" + rootTag + ">";
    std::vector<HostileXml> cases;
    for (const int depth : { 10, 100, 1000, 10000, 100000, 1000000 })
    {
        std::string nested;
        nested.reserve ((size_t) depth * 7);
        for (int i = 0; i < depth; ++i)
            nested += "<a>";
        for (int i = 0; i < depth; ++i)
            nested += "</a>";
        cases.push_back ({ "nested " + juce::String (depth) + " deep", open + juce::String (nested) + close });
    }

    cases.push_back ({ "a character reference cut off by the end", "<q>&#x" });
    cases.push_back ({ "the same under the root", open + "&#x" });
    cases.push_back ({ "an empty processing instruction, then text", "<q><?" "?>?" });
    cases.push_back ({ "the same under the root", open + "<?" "?>?" });
    cases.push_back ({ "a processing instruction followed by text", open + "<?a?>text" + close });

    const auto length = validDocument.length();
    for (const int cut : { length / 4, length / 2, 3 * length / 4, validDocument.trimEnd().length() - 1 })
        cases.push_back ({ "cut off after " + juce::String (cut) + " characters", validDocument.substring (0, cut) });

    const auto body = validDocument.fromFirstOccurrenceOf ("?>", false, false);
    cases.push_back ({ "a document type", "<!DOCTYPE " + rootTag + ">" + body });
    cases.push_back ({ "a declared entity", "<!DOCTYPE " + rootTag + " [<!ENTITY e \"x\">]><" + rootTag + " name=\"&e;\"/>" });
    cases.push_back ({ "an undeclared entity", "<" + rootTag + " name=\"&e;\"/>" });
    return cases;
}

// Runs work on a thread with a small stack, as hosts load state on threads of their own, and waits
// for it: a reader whose recursion an input drives overflows it long before a usual main thread's.
inline void runOnSmallStack (std::function<void()> work)
{
    struct Worker : juce::Thread
    {
        explicit Worker (std::function<void()> w) : juce::Thread ("small stack", 256 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    };
    Worker worker (std::move (work));
    worker.startThread();
    worker.waitForThreadToExit (-1);
}

} // namespace quorler::test

// The engine's state text reader: any text must leave every parameter at a finite, legal value.
#include "FuzzSupport.h"
#include "engine/DrevelProcessor.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A framework string holds valid UTF-8 by contract (its functions read past the end of a
    // malformed sequence), so bytes from outside are checked where they become one; the reader only
    // ever sees such strings.
    const auto* text = reinterpret_cast<const char*> (data);
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return -1;

    // The engine's spring would read the user's spring files; a fuzz run reads none.
    static const drevelry::ScopedApplicationDataFolder noUserFiles { juce::File() };
    static drevelry::DrevelProcessor engine;
    engine.applyStateText (juce::String::fromUTF8 (text, (int) size));

    for (auto* parameter : engine.getParameters())
    {
        const float value = parameter->getValue();
        quorler::fuzz::require (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }
    return 0;
}

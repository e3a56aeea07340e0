#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// The framework's number read of text from outside (text without a number reads as 0), except where
// the framework's reader would overflow its exponent, which is undefined behaviour: an exponent of
// more than six significant digits, far beyond a float either way, reads as NaN, which every caller
// takes as a missing value.
inline double readUntrustedNumber (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;
        auto digits = p + 1;
        if (*digits == '+' || *digits == '-')
            ++digits;
        while (*digits == '0')
            ++digits;
        int significant = 0;
        for (; digits.isDigit(); ++digits)
            if (++significant > 6)
                return std::numeric_limits<double>::quiet_NaN();
    }
    return text.getDoubleValue();
}

// The same for a value of a state tree or an attribute read as one: text goes through the guarded
// read, a value that already is a number is taken as it is.
inline double readUntrustedNumber (const juce::var& value)
{
    return value.isString() ? readUntrustedNumber (value.toString()) : (double) value;
}

// Sets the attribute to the value unless its text already reads as exactly that value: a text that
// needs every digit it has must come back from a restored state as it went in, for a host that
// compares the state it gets back with the one it gave.
inline void setNumberAttribute (juce::XmlElement& element, const juce::Identifier& name, double value)
{
    if (readUntrustedNumber (element.getStringAttribute (name)) != value)
        element.setAttribute (name, value);
}

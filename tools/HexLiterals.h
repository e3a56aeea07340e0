#pragma once

#include <cstdio>
#include <string>

// C++ literals in hexadecimal, which keep every bit of the value, for the generated design tables.
inline std::string hexLiteral (double value)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%a", value);
    return text;
}

inline std::string hexLiteral (float value)
{
    return hexLiteral ((double) value) + "f";
}

#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace drevelry
{

// The inputs a per-block design was last made from. Designs are pure functions of their inputs, so a
// block whose inputs are bit for bit those of the last design keeps the coefficients it has: a steady
// setting costs no design at all, and the output is the same as if every block designed anew. The
// memo outlives preparation, so the rate has to be among the inputs of any design that reads it: left
// out, a module prepared at another rate would keep the coefficients of the old one.
template <std::size_t Count>
class DesignMemo
{
public:
    // True when the design has to run; the inputs are remembered for the next call.
    template <typename... Values>
    bool changed (Values... values) noexcept
    {
        static_assert (sizeof...(Values) == Count, "one input per slot");
        const std::array<double, Count> inputs { (double) values... };
        if (valid && std::memcmp (inputs.data(), last.data(), sizeof (last)) == 0)
            return false;
        last = inputs;
        valid = true;
        return true;
    }

private:
    std::array<double, Count> last {};
    bool valid = false;
};

} // namespace drevelry

#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace drevelry
{

// Small designs kept for the life of the process, up to a bound, and handed out again by value: every
// engine of every instance asks for the same few, and a design is a pure function of its inputs.
// Designing under the lock makes a second asker for the same inputs wait and then find it. Past the
// bound a design is still made, just not kept. Preparation-time only: it allocates and locks.
template <typename Inputs, typename Design, std::size_t maxKept>
class KeptDesigns
{
public:
    template <typename Make>
    Design get (const Inputs& inputs, Make&& make)
    {
        const std::scoped_lock lock (mutex);
        for (const auto& [keptInputs, design] : kept)
            if (keptInputs == inputs)
                return design;
        Design design = std::forward<Make> (make)();
        if (kept.size() < maxKept)
            kept.emplace_back (inputs, design);
        return design;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<Inputs, Design>> kept;
};

} // namespace drevelry

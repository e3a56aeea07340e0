#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/EngineTestUtils.h"

namespace drevelry::test
{

// Inputs every module must survive with finite output: silence, full scale, and a hostile mix of
// non-finite samples (which the engine's input stage zeroes), denormals, huge spikes, bursts at every
// extreme level and a full-scale square at Nyquist.
struct InputCase
{
    std::string name;
    std::vector<float> left, right;
};

inline std::vector<InputCase> survivalInputs (int n)
{
    std::vector<InputCase> cases;
    cases.push_back ({ "silence", std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) });

    auto full = noise (n, 71);
    for (auto& x : full)
        x = x >= 0.0f ? 1.0f : -1.0f;
    cases.push_back ({ "full scale", full, noise (n, 72) });

    auto hostileLeft = noise (n, 73), hostileRight = noise (n, 74);
    const float specials[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e20f, -1.0e20f,
                             1.0e-38f, -std::numeric_limits<float>::denorm_min() };
    for (size_t i = 0; i < hostileLeft.size(); ++i)
    {
        if (i % 97 == 0)
            hostileLeft[i] = specials[(i / 97) % 8];
        if (i % 89 == 0)
            hostileRight[i] = specials[(i / 89 + 3) % 8];
        if (i > hostileLeft.size() / 2)
            hostileRight[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    }
    const auto levels = extremeLevels();
    const size_t spacing = hostileLeft.size() / (levels.size() + 1);
    for (size_t k = 0; k < levels.size(); ++k)
    {
        writeBurst (hostileLeft, spacing * (k + 1), 64, levels[k]);
        writeBurst (hostileRight, spacing * (k + 1) + 32, 64, levels[levels.size() - 1 - k]);
    }
    cases.push_back ({ "hostile", hostileLeft, hostileRight });
    return cases;
}

} // namespace drevelry::test

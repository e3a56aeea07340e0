/*
 * Blends a tanh-shaped copy of each channel into the dry signal, sample by sample, by the
 * intensity. design sets the drive from the amount. process shapes 64-sample chunks into a stack
 * buffer and then mixes.
 */
#include "modules/limiter/LimiterModule.h"

#include <algorithm>

namespace drevelry
{

void LimiterModule::process (float* left, float* right, int n, const float* intensity) const noexcept
{
    if (! on)
        return;

    constexpr int chunk = 64;
    float shaped[chunk];
    for (float* channel : { left, right })
        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            float* x = channel + start;
            drive.process (x, shaped, m);
            for (int i = 0; i < m; ++i)
            {
                const float u = intensity[start + i];
                // At u of 1 or more the output is fully shaped; at u 0.25 it is dry plus a quarter
                // of the difference.
                x[i] = u < 1.0f ? x[i] + (shaped[i] - x[i]) * u : shaped[i];
            }
        }
}

void LimiterModule::design (bool isOn, float amount) noexcept
{
    on = isOn;
    // Amount 0 gives drive 0.4; amount 1 gives 3.0.
    drive.set (0.4f + 2.6f * amount);
}

} // namespace drevelry

#include "modules/filter/StereoLadder.h"

#include <cmath>
#include <utility>

#include "modules/dsp/WideClone.h"

namespace drevelry
{

namespace
{
constexpr int tablePoints = 128;
constexpr float tableLow = -5.0f, tableHigh = 5.0f;
constexpr float tableScaler = float (tablePoints - 1) / (tableHigh - tableLow);
constexpr float tableOffset = -tableLow * tableScaler;

// tanh at 128 points over [-5, 5] and a guard entry repeating the last. The entries come from the C
// library's tanhf at run time, as the framework's do; the compiler's own folding rounds some of them
// differently.
const std::array<float, tablePoints + 1> tanhTable = [] {
    float (*volatile tanhOf) (float) = ::tanhf;
    std::array<float, tablePoints + 1> table {};
    for (int i = 0; i < tablePoints; ++i)
        table[(size_t) i] = tanhOf (tableLow + ((tableHigh - tableLow) * (float) i) / float (tablePoints - 1));
    table[tablePoints] = table[tablePoints - 1];
    return table;
}();

// Each entry's step to the next, the interpolation's difference taken once here instead of per sample.
const std::array<float, tablePoints> tanhSteps = [] {
    std::array<float, tablePoints> steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = tanhTable[i + 1] - tanhTable[i];
    return steps;
}();

inline float saturate (float x) noexcept
{
    const float clamped = x < tableLow ? tableLow : (tableHigh < x ? tableHigh : x);
    const float index = tableScaler * clamped + tableOffset;
    const auto i = (unsigned int) index;
    const float f = index - (float) i;
    return tanhTable[i] + f * tanhSteps[i];
}

constexpr float drive = 1.2f;
constexpr float drive2 = drive * 0.04f + 0.96f;
constexpr float outputGain = 1.2f;
constexpr float compensation = 0.5f;
constexpr float resonance = 0.1f;
constexpr float scaledResonance = 0.1f + resonance * (1.0f - 0.1f);
const float gain = std::pow (drive, -2.642f) * 0.6103f + 0.3903f;
const float gain2 = std::pow (drive2, -2.642f) * 0.6103f + 0.3903f;
const float feedback = scaledResonance * -4.0f;
// The framework's glide length, its float 0.05 s in double.
constexpr double glideSeconds = (double) 0.05f;
} // namespace

void StereoLadder::prepare (double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    cutoffScaler = (float) (-2.0 * 3.141592653589793) / rate;
    glideSteps = (int32_t) std::floor (glideSeconds * (double) rate);
    targetCoefficient = std::exp (cutoffHz * cutoffScaler);
    reset();
}

void StereoLadder::reset() noexcept
{
    for (auto& channel : stages)
        channel.fill (0.0f);
    coefficient = targetCoefficient;
    glideLeft = 0;
}

void StereoLadder::setCutoffHz (float newCutoffHz) noexcept
{
    cutoffHz = newCutoffHz;
    const float target = std::exp (cutoffHz * cutoffScaler);
    if (target == targetCoefficient)
        return;
    targetCoefficient = target;
    if (glideSteps <= 0)
    {
        coefficient = target;
        glideLeft = 0;
        return;
    }
    glideLeft = glideSteps;
    coefficientStep = (target - coefficient) / (float) glideLeft;
}

// One ladder's recursion on copies of its state, which stay in registers where the channel arrays
// could otherwise alias them.
class StereoLadder::Run
{
public:
    explicit Run (const StereoLadder& ladder) noexcept
        : s (ladder.stages),
          a1 (ladder.coefficient),
          step (ladder.coefficientStep),
          target (ladder.targetCoefficient),
          glide (ladder.glideLeft)
    {
    }

    void store (StereoLadder& ladder) const noexcept
    {
        ladder.stages = s;
        ladder.coefficient = a1;
        ladder.glideLeft = glide;
    }

    void operator() (float& left, float& right) noexcept
    {
        if (glide > 0)
        {
            --glide;
            a1 = glide > 0 ? a1 + step : target;
        }
        const float g = a1 * -1.0f + 1.0f;
        const float b0 = g * 0.76923076923f;
        const float b1 = g * 0.23076923076f;
        left = filter (s[0], left, b0, b1);
        right = filter (s[1], right, b0, b1);
    }

private:
    float filter (std::array<float, 5>& z, float x, float b0, float b1) const noexcept
    {
        const float dx = gain * saturate (drive * x);
        const float a = dx + feedback * (gain2 * saturate (drive2 * z[4]) - dx * compensation);
        const float b = b1 * z[0] + a1 * z[1] + b0 * a;
        const float c = b1 * z[1] + a1 * z[2] + b0 * b;
        const float d = b1 * z[2] + a1 * z[3] + b0 * c;
        const float e = b1 * z[3] + a1 * z[4] + b0 * d;
        z = { a, b, c, d, e };
        return e * outputGain;
    }

    std::array<std::array<float, 5>, 2> s;
    float a1, step, target;
    int32_t glide;
};

void StereoLadder::process (float* left, float* right, int n, SimdPath widest) noexcept
{
    // Both channels' states outnumber baseline x86-64's registers.
    runCloned (widest, [&] () DREVELRY_INLINE_BODY {
        Run run (*this);
        for (int i = 0; i < n; ++i)
            run (left[i], right[i]);
        run.store (*this);
    });
}

template <size_t phases>
void StereoLadder::processInterleaved (StereoLadder* ladders, int firstPhase, float* left, float* right, int n) noexcept
{
    // runs[j] takes the samples j, j + phases, j + 2 phases and so on. Every index into runs is a
    // constant, so that the compiler keeps them all in registers.
    const auto ladderAt = [&] (size_t j) -> StereoLadder& { return ladders[(j + (size_t) firstPhase) % phases]; };
    const auto forEachRun = [] (auto&& f) {
        [&]<size_t... j> (std::index_sequence<j...>) { (f (std::integral_constant<size_t, j> {}), ...); }(
            std::make_index_sequence<phases> {});
    };
    auto runs = [&]<size_t... j> (std::index_sequence<j...>) {
        return std::array<Run, phases> { Run (ladderAt (j))... };
    }(std::make_index_sequence<phases> {});

    int i = 0;
    for (; i + (int) phases <= n; i += (int) phases)
        forEachRun ([&] (auto j) { runs[j] (left[i + (int) j], right[i + (int) j]); });
    forEachRun ([&] (auto j) {
        if (i + (int) j < n)
            runs[j] (left[i + (int) j], right[i + (int) j]);
        runs[j].store (ladderAt (j));
    });
}

void StereoLadder::processPhases (StereoLadder* ladders, int phases, int firstPhase, float* left, float* right, int n,
                                  SimdPath widest) noexcept
{
    if (phases == 2 || phases == 4)
    {
        // Side by side the ladders' states outnumber baseline x86-64's registers.
        runCloned (widest, [&] () DREVELRY_INLINE_BODY {
            if (phases == 2)
                processInterleaved<2> (ladders, firstPhase, left, right, n);
            else
                processInterleaved<4> (ladders, firstPhase, left, right, n);
        });
        return;
    }
    // Other phase counts run one sample at a time with the state of its ladder.
    for (int i = 0; i < n; ++i)
    {
        auto& ladder = ladders[(i + firstPhase) % phases];
        Run run (ladder);
        run (left[i], right[i]);
        run.store (ladder);
    }
}

} // namespace drevelry

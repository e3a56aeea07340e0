#pragma once

#include <concepts>

namespace drevelry
{

// What the engine needs from every module it holds: preparation for the engine rate, the largest block
// and the oversampling factor; a reset of the signal state; the per-block update from the module's own
// plain parameter values and the block-start intensity; processing of a stereo block in place, given
// the smoothed intensity of every sample where the module follows it; and the delay it adds.
template <typename Module>
concept EngineModule = requires (Module& module, const Module& constModule,
                                 const typename Module::Parameters& parameters, double sampleRate, int count,
                                 float* left, float* right, const float* intensity) {
    { module.prepare (sampleRate, count, count) } -> std::same_as<void>;
    { module.reset() } -> std::same_as<void>;
    { module.update (parameters, 1.0f) } -> std::same_as<void>;
    requires requires { { module.process (left, right, count) } -> std::same_as<void>; }
             || requires { { module.process (left, right, count, intensity) } -> std::same_as<void>; };
    { constModule.latencySamples() } -> std::same_as<int>;
};

// Runs a module over a block, handing it the per-sample intensity only where it follows it.
template <EngineModule Module>
void processStereo (Module& module, float* left, float* right, int count, const float* intensity) noexcept
{
    if constexpr (requires { module.process (left, right, count, intensity); })
        module.process (left, right, count, intensity);
    else
        module.process (left, right, count);
}

} // namespace drevelry

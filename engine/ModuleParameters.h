/*
 * Declares the holder of every module's bound parameter values and the call that turns them into a
 * module's Parameters struct. read<Module>() default-constructs the Module's Parameters and hands
 * it to the readInto overload for that type, which copies in the row values of the moment. A
 * module with no overload fails to compile. Members the overload does not set keep their defaults.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

#include "engine/ParameterValue.h"

#include "modules/boom/BoomModule.h"
#include "modules/cassette/CassetteModule.h"
#include "modules/clip/ClipModule.h"
#include "modules/color/ColorModule.h"
#include "modules/corvaneq/CorvanEqModule.h"
#include "modules/drive/DriveModule.h"
#include "modules/dust/DustModule.h"
#include "modules/echobuss/EchoBussModule.h"
#include "modules/filter/FilterModule.h"
#include "modules/finisher/FinisherModule.h"
#include "modules/harmonics/HarmonicsModule.h"
#include "modules/knock/KnockModule.h"
#include "modules/leveler/LevelerModule.h"
#include "modules/limiter/LimiterModule.h"
#include "modules/presence/PresenceModule.h"
#include "modules/punch/PunchModule.h"
#include "modules/spring/SpringModule.h"
#include "modules/squeeze/SqueezeModule.h"
#include "modules/tape/TapeModule.h"
#include "modules/texture/TextureModule.h"
#include "modules/tone/ToneModule.h"
#include "modules/vulf/VulfModule.h"
#include "modules/width/WidthModule.h"

namespace drevelry
{

// The parameter tree's raw values behind every module's own parameters, bound once; read gives a
// module its plain parameter values of the moment. What the engine derives for a module (its switch,
// FILTER's crush rate) it fills in itself.
class ModuleParameters
{
public:
    explicit ModuleParameters (juce::AudioProcessorValueTreeState& tree);

    template <typename Module>
    typename Module::Parameters read() const noexcept
    {
        typename Module::Parameters parameters;
        readInto (parameters);
        return parameters;
    }

private:
    // A fixed list of N bound values. operator[] loads on every call, so two reads of the same
    // index can differ if the value changes in between. The index is not range-checked.
    template <size_t N>
    struct Row
    {
        // Value-initialized here and overwritten slot by slot in bind.
        std::array<ParameterValue, N> values {};
        float operator[] (size_t i) const noexcept { return values[i].load(); }
    };

    // Defined in the .cpp, so only that file can instantiate it.
    template <size_t N>
    static Row<N> bind (juce::AudioProcessorValueTreeState& tree, const std::array<const char*, N>& ids);

    void readInto (CassetteModule::Parameters&) const noexcept;
    void readInto (HarmonicsModule::Parameters&) const noexcept;
    void readInto (PresenceModule::Parameters&) const noexcept;
    void readInto (ToneModule::Parameters&) const noexcept;
    void readInto (TapeModule::Parameters&) const noexcept;
    void readInto (LimiterModule::Parameters&) const noexcept;
    void readInto (FinisherModule::Parameters&) const noexcept;
    void readInto (EchoBussModule::Parameters&) const noexcept;
    void readInto (ColorModule::Parameters&) const noexcept;
    void readInto (DriveModule::Parameters&) const noexcept;
    void readInto (TextureModule::Parameters&) const noexcept;
    void readInto (SqueezeModule::Parameters&) const noexcept;
    void readInto (WidthModule::Parameters&) const noexcept;
    void readInto (CorvanEqModule::Parameters&) const noexcept;
    void readInto (ClipModule::Parameters&) const noexcept;
    void readInto (FilterModule::Parameters&) const noexcept;
    void readInto (PunchModule::Parameters&) const noexcept;
    void readInto (VulfModule::Parameters&) const noexcept;
    void readInto (SpringModule::Parameters&) const noexcept;
    void readInto (LevelerModule::Parameters&) const noexcept;
    void readInto (KnockModule::Parameters&) const noexcept;
    void readInto (DustModule::Parameters&) const noexcept;
    void readInto (BoomModule::Parameters&) const noexcept;

    // Declaration order is construction order, and the constructor's initializer list follows it.
    // Each size must equal the number of ids passed to bind for that row.
    Row<5> cassette, harmonics;
    Row<3> presence;
    Row<8> tone;
    Row<7> tape;
    Row<1> limiter;
    Row<3> finisher;
    Row<4> echoBuss;
    Row<2> color;
    Row<9> drive;
    // DRIVE's drv_tone, kept apart from the drive row.
    Row<1> driveTone;
    Row<2> texture;
    Row<12> squeeze;
    // SQUEEZE's voice rows; only the SQUEEZE overload reads omni, manual, fet76 and voice76D.
    Row<11> omni;
    Row<7> manual;
    Row<3> fet76;
    Row<6> voice76D;
    Row<3> width;
    // Five global controls, then five bands of three.
    Row<20> corvanEq;
    Row<2> clip;
    Row<1> filter;
    Row<3> punch;
    Row<2> vulf;
    Row<6> spring;
    Row<10> leveler;
    Row<3> knock;
    Row<1> dust;
    Row<9> boom;
};

} // namespace drevelry

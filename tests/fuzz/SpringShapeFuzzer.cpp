// The spring's shape file reader, from the file on disk: whatever the bytes, every tank's row is
// either its default or one the line rules allow (finite, multipliers and tone offset within their
// bounds), and the impulse keys made with the rows read as numbers. The seeds are small files in the
// layouts users write and lines just outside the rules.
#include "FuzzSupport.h"
#include "PrivateFolder.h"
#include "modules/spring/SpringModule.h"

#include <cmath>

namespace
{
juce::File shapeFile;
drevelry::SpringModule spring;

bool withinRules (const drevelry::SpringModule::ShapeRow& row)
{
    using drevelry::SpringModule;
    const auto multiplier = [] (float m)
    { return std::isfinite (m) && m >= SpringModule::smallestMultiplier && m <= SpringModule::largestMultiplier; };
    return multiplier (row.decay) && multiplier (row.body) && multiplier (row.drip) && std::isfinite (row.tone)
           && std::abs (row.tone) <= SpringModule::largestToneOffset;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    // A folder of the run's own: runs side by side never read each other's input.
    shapeFile = quorler::test::createPrivateFolder ("quorler-fuzz-shape").getChildFile ("spring_shape.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using quorler::fuzz::require;
    // No bytes at all delete the file instead, which the reader must take as well.
    require (shapeFile.replaceWithData (data, size));
    spring.readShapeFile (shapeFile);
    for (int tank = 0; tank < drevelry::SpringModule::numTanks; ++tank)
    {
        require (withinRules (spring.shapeRow (tank)));
        // Every field of the key is a number: no "nan" or "inf" can name an impulse.
        const auto key = spring.makeImpulseKey (tank, 2.2f, -1.0f, 2.0f, 2.0f);
        require (key.containsOnly ("0123456789.:-"));
    }
    return 0;
}

#include "modules/cassette/CassetteModule.h"
#include "modules/dsp/SharedDesigns.h"
#include "modules/echobuss/EchoBussModule.h"
#include "modules/vulf/VulfModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace drevelry;

namespace
{
// A design type of this file's own, so that no module's designs share its store.
struct Counted
{
    double value = 0.0;
};

const int sourceA = 0, sourceB = 0;
} // namespace

TEST (SharedDesigns, SameInputsShareOneDesignWhileItIsHeld)
{
    int made = 0;
    const auto make = [&made] (double value)
    {
        return [&made, value]
        {
            ++made;
            return Counted { value };
        };
    };

    auto first = SharedDesigns<Counted>::get (&sourceA, { 48000.0, 1.0, 0.0 }, make (1.0));
    auto again = SharedDesigns<Counted>::get (&sourceA, { 48000.0, 1.0, 0.0 }, make (2.0));
    EXPECT_EQ (first.get(), again.get());
    EXPECT_EQ (again->value, 1.0);
    EXPECT_EQ (made, 1);

    // Another input or another source is another design.
    auto otherRate = SharedDesigns<Counted>::get (&sourceA, { 96000.0, 1.0, 0.0 }, make (3.0));
    auto otherSource = SharedDesigns<Counted>::get (&sourceB, { 48000.0, 1.0, 0.0 }, make (4.0));
    EXPECT_EQ (otherRate->value, 3.0);
    EXPECT_EQ (otherSource->value, 4.0);
    EXPECT_EQ (made, 3);

    // Once nobody holds it, the store lets it go and the next asker makes it anew.
    first.reset();
    again.reset();
    auto remade = SharedDesigns<Counted>::get (&sourceA, { 48000.0, 1.0, 0.0 }, make (5.0));
    EXPECT_EQ (remade->value, 5.0);
    EXPECT_EQ (made, 4);
}

TEST (SharedDesigns, AskersOnManyThreadsAllHoldTheOneStored)
{
    constexpr int threads = 8;
    std::atomic<int> made { 0 };
    std::array<std::shared_ptr<const Counted>, threads> held;
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back ([&, t]
                             {
                                 held[(size_t) t] = SharedDesigns<Counted>::get (&sourceA, { 1.0, 2.0, 3.0 }, [&, t]
                                 {
                                     ++made;
                                     return Counted { (double) t };
                                 });
                             });
    for (auto& asker : askers)
        asker.join();

    EXPECT_GE (made.load(), 1);
    for (const auto& design : held)
        EXPECT_EQ (design.get(), held[0].get());
}

// Modules prepared at one base rate hold one copy of their fixed designs; at another rate, their own.
TEST (SharedDesigns, ModulesAtOneRateHoldOneCopy)
{
    CassetteModule cassettes[3];
    cassettes[0].prepare (48000.0, 512, 1);
    cassettes[1].prepare (96000.0, 512, 2); // an oversampled engine at the same base rate
    cassettes[2].prepare (44100.0, 512, 1);
    EXPECT_EQ (cassettes[0].tapeResponses.get(), cassettes[1].tapeResponses.get());
    EXPECT_EQ (cassettes[0].companderFirs.get(), cassettes[1].companderFirs.get());
    EXPECT_NE (cassettes[0].tapeResponses.get(), cassettes[2].tapeResponses.get());
    EXPECT_NE (cassettes[0].companderFirs.get(), cassettes[2].companderFirs.get());

    VulfModule vulfs[2];
    vulfs[0].prepare (48000.0, 512, 1);
    vulfs[1].prepare (48000.0, 64, 1);
    EXPECT_EQ (vulfs[0].impulse.get(), vulfs[1].impulse.get());

    EchoBussModule busses[2];
    busses[0].prepare (48000.0, 512, 1);
    busses[1].prepare (192000.0, 512, 4);
    EXPECT_EQ (busses[0].toneImpulse.get(), busses[1].toneImpulse.get());

    // Prepared again at another rate, a module lets the old design go and takes that rate's.
    cassettes[1].prepare (44100.0, 512, 1);
    EXPECT_EQ (cassettes[1].tapeResponses.get(), cassettes[2].tapeResponses.get());
}

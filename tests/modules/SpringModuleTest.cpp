#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "PrivateFolder.h"
#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A private application-data folder holding the engine's spring folder, for one test.
struct SpringFolderFixture
{
    juce::File base = quorler::test::createPrivateFolder ("drevelry-spring");
    ScopedApplicationDataFolder scope { base };
    juce::File spring = base.getChildFile ("Application Support").getChildFile ("Drevelry");

    SpringFolderFixture() { spring.getChildFile ("IRs").createDirectory(); }
    ~SpringFolderFixture() { base.deleteRecursively(); }
};

bool writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// A wave file written byte by byte, for headers the framework's writer never makes: plain PCM or
// extensible (with a mask naming two channels whatever the count), `channels` of `bits` each, frames
// of bytes that are neither silent nor the same throughout.
bool writeRawWave (const juce::File& file, int channels, int bits, bool extensible)
{
    const int bytesPerFrame = channels * bits / 8;
    const int dataBytes = 2000 * bytesPerFrame;
    juce::MemoryOutputStream format;
    format.writeShort ((short) (extensible ? -2 : 1)); // 0xfffe or 1
    format.writeShort ((short) channels);
    format.writeInt ((int) rate);
    format.writeInt ((int) rate * bytesPerFrame);
    format.writeShort ((short) bytesPerFrame);
    format.writeShort ((short) bits);
    if (extensible)
    {
        format.writeShort (22);
        format.writeShort ((short) bits);
        format.writeInt (3);
        const unsigned char pcm[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        format.write (pcm, sizeof (pcm));
    }

    juce::MemoryOutputStream wave;
    wave.write ("RIFF", 4);
    wave.writeInt ((int) (4 + 8 + format.getDataSize() + 8 + (size_t) dataBytes));
    wave.write ("WAVEfmt ", 8);
    wave.writeInt ((int) format.getDataSize());
    wave.write (format.getData(), format.getDataSize());
    wave.write ("data", 4);
    wave.writeInt (dataBytes);
    for (int i = 0; i < dataBytes; ++i)
        wave.writeByte ((char) (1 + (i * 37) % 127));
    return file.replaceWithData (wave.getData(), wave.getDataSize());
}

// Makes the file a link to the target, or a named pipe when the target is empty: what a user's
// folder may hold in place of a spring file.
bool makeSpecial (const juce::File& file, const juce::File& linkTarget)
{
    file.deleteFile();
    const auto path = file.getFullPathName().toRawUTF8();
    return linkTarget == juce::File() ? ::mkfifo (path, 0600) == 0
                                      : ::symlink (linkTarget.getFullPathName().toRawUTF8(), path) == 0;
}

// A short decaying tank of noise, unlike any synthesised one.
std::vector<float> shortTank (double sampleRate, double seconds)
{
    auto x = noise ((int) (sampleRate * seconds), 5, 0.8f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= (float) std::exp (-6.0 * (double) i / (double) x.size());
    return x;
}

std::unique_ptr<DrevelProcessor> springEngine (int tank)
{
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SPRING), 0);
    setParameter (*engine, "spr_on", 1.0f);
    setParameter (*engine, "spr_tank", (float) tank);
    engine->prepareToPlay (rate, blockSize);
    return engine;
}

// Plays silent blocks, as the audio thread would, until the impulse waiting for it is taken and in use.
bool playUntilImpulseLength (DrevelProcessor& engine, std::optional<int> length, int differentFrom = -1)
{
    const std::vector<float> silence ((size_t) blockSize, 0.0f);
    auto& spring = engine.module<SpringModule>();
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        runEngine (engine, silence, silence, blockSize);
        const int now = spring.impulseLength();
        if (! spring.loadPending() && (length ? now == *length : now != differentFrom))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

SpringModule::Parameters defaults() { return {}; }

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumSamples() == b.getNumSamples()
           && std::equal (a.getReadPointer (0), a.getReadPointer (0) + a.getNumSamples(), b.getReadPointer (0));
}
} // namespace

TEST (SpringModule, ImpulseKeyAppliesTheShapeRowWithThreeDecimals)
{
    SpringModule spring;
    EXPECT_EQ (spring.makeImpulseKey (0, 1.0f, 0.0f, 1.0f, 1.0f), "0:1.000:0.000:1.000:1.000");

    SpringFolderFixture folder;
    ASSERT_TRUE (folder.spring.getChildFile ("spring_shape.txt").replaceWithText ("2 1.5 0.2 1 1\n"));
    spring.readShapeFile (DrevelProcessor::getSpringShapeFile());
    EXPECT_EQ (spring.makeImpulseKey (2, 1.0f, 0.0f, 1.0f, 1.0f), "2:1.500:0.200:1.000:1.000");
    EXPECT_EQ (spring.makeImpulseKey (3, 2.2f, -1.0f, 0.5f, 2.0f), "3:2.200:-1.000:0.500:2.000");
}

// Only a line of exactly five numbers with a whole tank number in range applies; every other line,
// and every line with a value that could break the impulse, leaves that tank's defaults.
TEST (SpringModule, ShapeFileLinesApplyOnlyWhenWellFormedAndSane)
{
    struct LineCase
    {
        const char* line;
        std::optional<std::pair<int, SpringModule::ShapeRow>> expected;
    };
    using Row = SpringModule::ShapeRow;
    const LineCase cases[] {
        { "2 1.5 0.2 1 1", std::pair { 2, Row { 1.5f, 0.2f, 1.0f, 1.0f } } },
        { "0  1.25\t-0.5   2 0.5\r", std::pair { 0, Row { 1.25f, -0.5f, 2.0f, 0.5f } } },
        { "3 0.25 -2 4 4", std::pair { 3, Row { 0.25f, -2.0f, 4.0f, 4.0f } } },
        { "1 4 2 0.25 0.25", std::pair { 1, Row { 4.0f, 2.0f, 0.25f, 0.25f } } },
        // Malformed.
        { "", std::nullopt },
        { "2 1.5 0.2 1", std::nullopt },
        { "2 1.5 0.2 1 1 1", std::nullopt },
        { "# 2 1.5 0.2 1", std::nullopt },
        { "#2 1.5 0.2 1 1", std::nullopt },
        { "4 1 0 1 1", std::nullopt },
        { "-1 1 0 1 1", std::nullopt },
        { "2.0 1 0 1 1", std::nullopt },
        { "+2 1 0 1 1", std::nullopt },
        { "2 1,5 0 1 1", std::nullopt },
        { "2 1.5x 0 1 1", std::nullopt },
        { "99999999999999999999 1 0 1 1", std::nullopt },
        // Hostile values.
        { "2 nan 0 1 1", std::nullopt },
        { "2 1 inf 1 1", std::nullopt },
        { "2 1 0 -inf 1", std::nullopt },
        { "2 1e39 0 1 1", std::nullopt },
        { "2 1e400 0 1 1", std::nullopt },
        { "2 0 0 1 1", std::nullopt },
        { "2 -1 0 1 1", std::nullopt },
        { "2 1 0 0 1", std::nullopt },
        { "2 1 0 1 1e-30", std::nullopt },
        { "2 4.01 0 1 1", std::nullopt },
        { "2 1 2.5 1 1", std::nullopt },
        { "2 1 -1e30 1 1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpringModule::parseShapeLine (c.line), c.expected) << '"' << c.line << '"';

    // Through a file: a later good line of the same tank still applies, an ignored one changes nothing.
    SpringFolderFixture folder;
    ASSERT_TRUE (folder.spring.getChildFile ("spring_shape.txt")
                     .replaceWithText ("# tank decay tone body drip\n1 2 0.5 1 1\n1 nan 0 1 1\n2 1.5 0.2 1\n3 0 0 1 1\n0 1 0 1 3\n"));
    DrevelProcessor engine ((int) moduleBit (SPRING), 0);
    const auto& spring = engine.module<SpringModule>();
    EXPECT_EQ (spring.shapeRow (0), (Row { 1.0f, 0.0f, 1.0f, 3.0f }));
    EXPECT_EQ (spring.shapeRow (1), (Row { 2.0f, 0.5f, 1.0f, 1.0f }));
    EXPECT_EQ (spring.shapeRow (2), Row {});
    EXPECT_EQ (spring.shapeRow (3), Row {});
}

// Only a regular file of at most largestShapeFileBytes is read: a pipe (which would keep the engine's
// constructor waiting for a writer), a device that never ends, or a larger file leave the defaults
// as a missing file does.
TEST (SpringModule, ShapeFileIsReadOnlyWhenARegularFileWithinItsCap)
{
    using Row = SpringModule::ShapeRow;
    // A valid row, then a note filling the file to its size: only the size tells these files apart.
    const auto ofSize = [] (juce::int64 bytes) {
        return [bytes] (const juce::File& f) {
            std::string text ((size_t) bytes, '#');
            text.replace (0, 15, "2 1.5 0.2 1 1\n#");
            return f.replaceWithData (text.data(), text.size());
        };
    };
    struct FileCase
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        Row expected;
    };
    const Row shaped { 1.5f, 0.2f, 1.0f, 1.0f };
    const FileCase cases[] {
        { "a file at the cap", ofSize (SpringModule::largestShapeFileBytes), shaped },
        { "a file one byte over the cap", ofSize (SpringModule::largestShapeFileBytes + 1), Row {} },
        { "a named pipe", [] (const juce::File& f) { return makeSpecial (f, {}); }, Row {} },
        { "a link to /dev/zero", [] (const juce::File& f) { return makeSpecial (f, juce::File ("/dev/zero")); }, Row {} },
        { "a link to a named pipe", [] (const juce::File& f) {
              const auto pipe = f.getSiblingFile ("pipe");
              return makeSpecial (pipe, {}) && makeSpecial (f, pipe);
          }, Row {} },
    };
    for (const auto& c : cases)
    {
        SpringFolderFixture folder;
        ASSERT_TRUE (c.make (folder.spring.getChildFile ("spring_shape.txt"))) << c.name;
        DrevelProcessor engine ((int) moduleBit (SPRING), 0);
        EXPECT_EQ (engine.module<SpringModule>().shapeRow (2), c.expected) << c.name;
    }
}

// The extremes the shape rows and the controls allow still give a finite impulse that is heard and
// dies away.
TEST (SpringModule, ExtremeShapesGiveFiniteAudibleDecayingImpulses)
{
    struct Extreme
    {
        const char* rowLine;
        SpringModule::Parameters controls;
    };
    const Extreme extremes[] {
        { "0.25 -2 0.25 0.25", { 0, 1.0f, 0.3f, -1.0f, 0.05f, 0.05f } },
        { "4 2 4 4", { 0, 1.0f, 2.2f, 1.0f, 2.0f, 2.0f } },
    };
    SpringFolderFixture folder;
    for (const auto& extreme : extremes)
    {
        juce::String text;
        for (int tank = 0; tank < SpringModule::numTanks; ++tank)
            text << tank << " " << extreme.rowLine << "\n";
        ASSERT_TRUE (folder.spring.getChildFile ("spring_shape.txt").replaceWithText (text));
        SpringModule spring;
        spring.readShapeFile (DrevelProcessor::getSpringShapeFile());
        for (int tank = 0; tank < SpringModule::numTanks; ++tank)
        {
            const auto impulse = spring.synthesiseTank (44100.0, tank, extreme.controls);
            const float* x = impulse.getReadPointer (0);
            const auto n = (size_t) impulse.getNumSamples();
            const std::vector<float> samples (x, x + n);
            ASSERT_TRUE (allFinite (std::array<std::vector<float>, 2> { samples, samples })) << extreme.rowLine << ", tank " << tank;
            const double head = rms (samples, 0, n / 4), tail = rms (samples, 3 * n / 4, n);
            EXPECT_GT (head, 1e-6) << extreme.rowLine << ", tank " << tank;
            EXPECT_LT (tail, head) << extreme.rowLine << ", tank " << tank;
        }
    }
}

TEST (SpringModule, SynthesisIsTheSameForTheSameSettingsAndDiffersPerTank)
{
    SpringModule a, b;
    for (int tank = 0; tank < SpringModule::numTanks; ++tank)
        EXPECT_TRUE (sameSamples (a.synthesiseTank (rate, tank, defaults()), b.synthesiseTank (rate, tank, defaults()))) << tank;
    EXPECT_FALSE (sameSamples (a.synthesiseTank (rate, 0, defaults()), a.synthesiseTank (rate, 1, defaults())));
    // Any other tank number takes the BX20's constants and shape.
    EXPECT_TRUE (sameSamples (a.synthesiseTank (rate, 7, defaults()), a.synthesiseTank (rate, 0, defaults())));
}

// Band signals straight into the detector: a step is a transient in that band.
TEST (SpringModule, GlobalGateNeedsTwoSnareBandsAtOnceAndHolds130Ms)
{
    struct GateCase
    {
        const char* name;
        std::vector<std::pair<int, double>> steps; // band, onset in seconds
        bool opens;
    };
    const GateCase cases[] {
        { "one snare band", { { 3, 0.01 } }, false },
        { "two bands outside the snare range", { { 0, 0.01 }, { 1, 0.01 }, { 6, 0.01 }, { 7, 0.01 } }, false },
        { "one snare band with the bands outside", { { 1, 0.01 }, { 4, 0.01 }, { 6, 0.01 } }, false },
        { "two snare bands, one after the other's transient", { { 2, 0.01 }, { 5, 0.2 } }, false },
        { "two snare bands at once", { { 2, 0.01 }, { 5, 0.01 } }, true },
        { "all bands at once", { { 0, 0.01 }, { 1, 0.01 }, { 2, 0.01 }, { 3, 0.01 }, { 4, 0.01 }, { 5, 0.01 }, { 6, 0.01 }, { 7, 0.01 } }, true },
    };
    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SnareDetector detector;
            detector.prepare (sampleRate);
            const int hold = detector.holdSamples();
            ASSERT_EQ (hold, (int) (0.13 * sampleRate));
            int lastDoubleTrigger = -1, openSamples = 0, openAfterLast = 0;
            float largestGate = 0.0f;
            for (int i = 0; i < (int) (0.6 * sampleRate); ++i)
            {
                std::array<float, SnareDetector::numBands> bands {};
                for (const auto& [band, onset] : c.steps)
                    bands[(size_t) band] = i >= (int) (onset * sampleRate) ? 0.5f : 0.0f;
                detector.process (bands);
                if (detector.snareTriggers() >= 2)
                    lastDoubleTrigger = i;
                openSamples += detector.globalHoldOpen() ? 1 : 0;
                openAfterLast += detector.globalHoldOpen() && lastDoubleTrigger >= 0 && i > lastDoubleTrigger ? 1 : 0;
                largestGate = std::max (largestGate, detector.globalGate());
            }
            if (c.opens)
            {
                EXPECT_EQ (openAfterLast, hold - 1) << c.name << " at " << sampleRate;
                EXPECT_GT (largestGate, 0.99f) << c.name << " at " << sampleRate;
            }
            else
            {
                EXPECT_EQ (openSamples, 0) << c.name << " at " << sampleRate;
                EXPECT_EQ (largestGate, 0.0f) << c.name << " at " << sampleRate;
            }
        }
}

TEST (SpringModule, TankFileSwitchesTheImpulseAtTheNextTimerTick)
{
    SpringFolderFixture folder;
    auto engine = springEngine (1);
    auto& spring = engine->module<SpringModule>();
    const int synthesised = spring.impulseLength();
    ASSERT_GT (synthesised, (int) rate);
    EXPECT_FALSE (spring.tankFileInUse());

    // Nothing changed: no new impulse.
    engine->pollSpringFiles();
    EXPECT_FALSE (spring.loadPending());

    ASSERT_TRUE (writeWav (DrevelProcessor::getTankFile (1), shortTank (rate, 0.4), rate, 24));
    engine->pollSpringFiles();
    EXPECT_TRUE (spring.loadPending());
    EXPECT_TRUE (spring.tankFileInUse());
    ASSERT_TRUE (playUntilImpulseLength (*engine, std::nullopt, synthesised));
    EXPECT_LE (spring.impulseLength(), (int) (rate * 0.4));

    // A file of another tank does not matter to this one.
    ASSERT_TRUE (writeWav (DrevelProcessor::getTankFile (2), shortTank (rate, 0.2), rate, 16));
    engine->pollSpringFiles();
    EXPECT_FALSE (spring.loadPending());

    ASSERT_TRUE (DrevelProcessor::getTankFile (1).deleteFile());
    engine->pollSpringFiles();
    EXPECT_TRUE (spring.loadPending());
    EXPECT_FALSE (spring.tankFileInUse());
    EXPECT_EQ (spring.tankFileTime(), 0);
    ASSERT_TRUE (playUntilImpulseLength (*engine, synthesised));

    // Choosing the tank that has a file takes it at the next tick too.
    setParameter (*engine, "spr_tank", 2.0f);
    engine->pollSpringFiles();
    EXPECT_TRUE (spring.tankFileInUse());
    ASSERT_TRUE (playUntilImpulseLength (*engine, std::nullopt, synthesised));
    EXPECT_LE (spring.impulseLength(), (int) (rate * 0.2));
}

// A Linux host prepares the engine on a thread of its own while the spring timer polls on the
// plug-in's message thread. A poll that overlapped a preparation could queue an impulse built for the
// rate before it, which the audio thread then took, or tear the key and file time being written.
TEST (SpringModule, PollsBesidePreparationsOnAnotherThreadOnlyEverQueueTheRateInForce)
{
    SpringFolderFixture folder;
    const auto tankFile = DrevelProcessor::getTankFile (0);
    ASSERT_TRUE (writeWav (tankFile, shortTank (rate, 1.0), rate, 16));
    const std::array<double, 2> rates { 44100.0, 96000.0 };
    std::array<int, 2> lengths {};
    auto engine = springEngine (0);
    for (size_t r = 0; r < rates.size(); ++r)
    {
        engine->prepareToPlay (rates[r], blockSize);
        lengths[r] = engine->module<SpringModule>().impulseLength();
    }
    ASSERT_NE (lengths[0], lengths[1]);

    // The host thread prepares and then plays as the audio thread would, taking whatever was queued.
    std::atomic<bool> hosting { true };
    std::vector<std::pair<double, int>> wrong;
    std::thread host ([&]
    {
        const std::vector<float> silence ((size_t) blockSize, 0.0f);
        for (int i = 0; i < 150; ++i)
        {
            const auto r = (size_t) i % rates.size();
            engine->prepareToPlay (rates[r], blockSize);
            for (int b = 0; b < 4; ++b)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                runEngine (*engine, silence, silence, blockSize);
            }
            if (engine->module<SpringModule>().impulseLength() != lengths[r])
                wrong.emplace_back (rates[r], engine->module<SpringModule>().impulseLength());
        }
        hosting = false;
    });
    // The same tank, written beside the file and renamed over it whole, gives the file a new time, so
    // that every poll that finds nothing queued builds anew.
    const auto written = tankFile.getSiblingFile ("written.wav");
    while (hosting)
    {
        // Not ASSERT: the host thread must be joined whatever happens here.
        EXPECT_TRUE (writeWav (written, shortTank (rate, 1.0), rate, 16));
        // Not moveFileTo, which deletes the target first.
        std::error_code error;
        std::filesystem::rename (written.getFullPathName().toStdString(), tankFile.getFullPathName().toStdString(), error);
        EXPECT_FALSE (error) << error.message();
        engine->pollSpringFiles();
    }
    host.join();
    EXPECT_TRUE (wrong.empty()) << wrong.size() << " preparations ended with an impulse of another rate, the first at "
                                << wrong.front().first << " Hz with " << wrong.front().second << " taps";
}

// A tank file that is no usable tank falls back to the synthesised one instead of a unit impulse, an
// unbounded one, a silent one or one with non-finite samples; and the timer does not rebuild it
// again every tick.
TEST (SpringModule, UnusableTankFilesFallBackToSynthesis)
{
    const double longest = longestTankFileSeconds;
    const auto withNaN = [] {
        auto x = shortTank (rate, 0.3);
        x[100] = std::numeric_limits<float>::quiet_NaN();
        return x;
    };
    const auto withInfinity = [] {
        auto x = shortTank (rate, 0.3);
        x[2000] = -std::numeric_limits<float>::infinity();
        return x;
    };
    // A usable tank followed by a chunk the wave reader skips, making the file this long in all; the
    // file system keeps the chunk's zeros without writing them.
    const auto paddedTo = [] (juce::int64 totalBytes) {
        return [totalBytes] (const juce::File& f) {
            if (! writeWav (f, shortTank (rate, 0.3), rate, 16))
                return false;
            const auto size = f.getSize();
            {
                juce::FileOutputStream out (f);
                out.write ("JUNK", 4);
                out.writeInt ((int) (totalBytes - size - 8));
                out.setPosition (4);
                out.writeInt ((int) (totalBytes - 8));
                out.flush();
                if (out.getStatus().failed())
                    return false;
            }
            std::error_code error;
            std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) totalBytes, error);
            return ! error;
        };
    };
    // A usable tank followed by a chunk that claims `declaredLength` bytes and holds `body`.
    const auto withChunk = [] (const char* chunkId, int declaredLength, juce::MemoryBlock body) {
        return [chunkId, declaredLength, body] (const juce::File& f) {
            if (! writeWav (f, shortTank (rate, 0.3), rate, 16))
                return false;
            juce::FileOutputStream out (f);
            out.write (chunkId, 4);
            out.writeInt (declaredLength);
            out.write (body.getData(), body.getSize());
            if ((body.getSize() & 1) != 0)
                out.writeByte (0);
            const auto total = out.getPosition();
            out.setPosition (4);
            out.writeInt ((int) (total - 8));
            out.flush();
            return out.getStatus().wasOk();
        };
    };
    // XML that the framework's XML reader never finishes reading.
    const juce::MemoryBlock endlessXml ("<a><?b?>c</a>", 13);
    const auto withEndlessXml = [&] (const char* chunkId) { return withChunk (chunkId, (int) endlessXml.getSize(), endlessXml); };
    // Four million cues claimed in 96 MiB and none held: the framework's reader allocates the claim and
    // indexes every cue.
    juce::MemoryOutputStream cueCount;
    cueCount.writeInt (4000000);
    const auto withClaimedCues = withChunk ("cue ", 96 << 20, cueCount.getMemoryBlock());
    const auto asAiff = [] (const juce::File& f) {
        f.deleteFile();
        auto stream = f.createOutputStream();
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? aiff.createWriterFor (stream.get(), rate, 1, 16, {}, 0)
                                                                           : nullptr);
        if (writer == nullptr)
            return false;
        stream.release();
        const auto x = shortTank (rate, 0.3);
        const float* channels[] { x.data() };
        return writer->writeFromFloatArrays (channels, 1, (int) x.size());
    };
    struct FileCase
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
        bool used;
    };
    const std::vector<FileCase> cases {
        { "a usable tank", [] (const juce::File& f) { return writeWav (f, shortTank (rate, 0.3), rate, 16); }, true },
        { "a faint tank", [] (const juce::File& f) {
              auto x = shortTank (rate, 0.3);
              for (auto& s : x)
                  s *= 1.0e-7f;
              return writeWav (f, x, rate, 32);
          }, true },
        { "a tank at the longest length", [longest] (const juce::File& f) { return writeWav (f, shortTank (8000.0, longest), 8000.0, 16); }, true },
        { "not audio", [] (const juce::File& f) { return f.replaceWithText ("RIFF, but not really a wave file"); }, false },
        { "an empty file", [] (const juce::File& f) { return f.deleteFile() && f.create().wasOk(); }, false },
        { "no samples", [] (const juce::File& f) { return writeWav (f, {}, rate, 16); }, false },
        { "only silence", [] (const juce::File& f) { return writeWav (f, std::vector<float> (4800, 0.0f), rate, 16); }, false },
        { "longer than the cap", [longest] (const juce::File& f) { return writeWav (f, shortTank (8000.0, longest + 0.01), 8000.0, 16); }, false },
        { "a NaN sample", [withNaN] (const juce::File& f) { return writeWav (f, withNaN(), rate, 32); }, false },
        { "an infinite sample", [withInfinity] (const juce::File& f) { return writeWav (f, withInfinity(), rate, 32); }, false },
        { "a tank padded to the byte cap", paddedTo (largestTankFileBytes), true },
        { "a tank padded past the byte cap", paddedTo (largestTankFileBytes + 1), false },
        { "a tank with endless iXML metadata", withEndlessXml ("iXML"), true },
        { "a tank with endless axml metadata", withEndlessXml ("axml"), true },
        { "a tank with a cue chunk claiming millions of cues", withClaimedCues, true },
        { "the most channels", [] (const juce::File& f) { return writeRawWave (f, largestTankFileChannels, 16, false); }, true },
        { "a channel more", [] (const juce::File& f) { return writeRawWave (f, largestTankFileChannels + 1, 16, false); }, false },
        { "frames wider than the wave reader's scratch", [] (const juce::File& f) { return writeRawWave (f, 4096, 16, false); }, false },
        { "an extensible wave of 200 channels", [] (const juce::File& f) { return writeRawWave (f, 200, 16, true); }, false },
        { "an extensible wave of two channels", [] (const juce::File& f) { return writeRawWave (f, 2, 24, true); }, true },
        { "12-bit samples", [] (const juce::File& f) { return writeRawWave (f, 1, 12, false); }, false },
        { "an AIFF file named .wav", asAiff, false },
        { "a named pipe", [] (const juce::File& f) { return makeSpecial (f, {}); }, false },
        { "a link to /dev/zero", [] (const juce::File& f) { return makeSpecial (f, juce::File ("/dev/zero")); }, false },
    };

    SpringFolderFixture folder;
    const int synthesised = springEngine (0)->module<SpringModule>().impulseLength();
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.write (DrevelProcessor::getTankFile (0))) << c.name;
        auto engine = springEngine (0);
        auto& spring = engine->module<SpringModule>();
        EXPECT_EQ (spring.tankFileInUse(), c.used) << c.name;
        EXPECT_NE (spring.tankFileTime(), 0) << c.name;
        if (c.used)
            EXPECT_NE (spring.impulseLength(), synthesised) << c.name;
        else
            EXPECT_EQ (spring.impulseLength(), synthesised) << c.name;
        EXPECT_GT (spring.impulseLength(), 1) << c.name;

        const auto out = runEngine (*engine, quorler::test::drumLoop (rate, 0.5)[0], quorler::test::drumLoop (rate, 0.5)[1], blockSize);
        EXPECT_TRUE (allFinite (out)) << c.name;

        engine->pollSpringFiles();
        EXPECT_FALSE (spring.loadPending()) << c.name;
    }
}

// Without an application-data folder the spring forms no path and reads nothing: never one at the
// filesystem root or beside the working folder.
TEST (SpringModule, NoApplicationDataFolderFormsNoPath)
{
    for (const auto& base : { juce::File(), juce::File ("/"), juce::File ("/no/such/application/data/folder") })
    {
        const ScopedApplicationDataFolder scope (base);
        EXPECT_EQ (userApplicationDataFolder(), juce::File()) << base.getFullPathName();
        EXPECT_EQ (DrevelProcessor::getSpringShapeFile(), juce::File()) << base.getFullPathName();
        EXPECT_EQ (DrevelProcessor::getTankFile (0), juce::File()) << base.getFullPathName();

        auto engine = springEngine (1);
        auto& spring = engine->module<SpringModule>();
        EXPECT_FALSE (spring.tankFileInUse());
        EXPECT_EQ (spring.tankFileTime(), 0);
        EXPECT_GT (spring.impulseLength(), (int) rate);
        engine->pollSpringFiles();
        EXPECT_FALSE (spring.loadPending());
    }
}

TEST (SpringModule, AmountZeroAddsNothingButStillTakesAWaitingImpulse)
{
    SpringFolderFixture folder;
    auto engine = springEngine (0);
    setParameter (*engine, "spr_amt", 0.0f);
    const auto in = quorler::test::drumLoop (rate, 0.3);
    const int synthesised = engine->module<SpringModule>().impulseLength();
    EXPECT_EQ (runEngine (*engine, in[0], in[1], blockSize), in);

    ASSERT_TRUE (writeWav (DrevelProcessor::getTankFile (0), shortTank (rate, 0.25), rate, 16));
    engine->pollSpringFiles();
    ASSERT_TRUE (engine->module<SpringModule>().loadPending());
    EXPECT_EQ (runEngine (*engine, in[0], in[1], blockSize), in);
    EXPECT_FALSE (engine->module<SpringModule>().loadPending());

    // The convolution switches to it as soon as it runs again.
    setParameter (*engine, "spr_amt", 1.0f);
    EXPECT_TRUE (playUntilImpulseLength (*engine, std::nullopt, synthesised));
}

// A snare-like hit keys the reverb: the output then holds more than the input, on both channels alike.
TEST (SpringModule, SnareHitExcitesTheTankOnBothChannels)
{
    auto engine = springEngine (0);
    const auto in = quorler::test::drumLoop (rate, 1.0);
    const auto out = runEngine (*engine, in[0], in[1], blockSize);
    std::vector<float> addedLeft (in[0].size()), addedRight (in[0].size());
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        addedLeft[i] = out[0][i] - in[0][i];
        addedRight[i] = out[1][i] - in[1][i];
    }
    EXPECT_GT (rms (addedLeft, 0, addedLeft.size()), 1e-4);
    for (size_t i = 0; i < addedLeft.size(); ++i)
        ASSERT_NEAR (addedLeft[i], addedRight[i], 1e-6f) << i;
}

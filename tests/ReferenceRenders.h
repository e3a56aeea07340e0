#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Stored reference renders: every stride-th stereo frame of a render, left and right interleaved, kept
// as little-endian float32 in the test data folder. A suite compares a new render with them to a
// tolerance, so that a change meant to restructure or speed up the code may move the output by
// rounding but by no more. Run a suite with QUORLER_WRITE_REFERENCES=1 to write its references from
// the code as it is instead (into the source tree's test data folder, one file per case).
namespace quorler::test
{

inline bool writingReferences()
{
    const char* flag = std::getenv ("QUORLER_WRITE_REFERENCES");
    return flag != nullptr && std::string (flag) == "1";
}

// Every stride-th frame of interleaved stereo samples, from the first.
inline std::vector<float> everyNthFrame (const float* interleaved, size_t frames, size_t stride)
{
    std::vector<float> out;
    out.reserve (2 * (frames / stride + 1));
    for (size_t i = 0; i < frames; i += stride)
    {
        out.push_back (interleaved[2 * i]);
        out.push_back (interleaved[2 * i + 1]);
    }
    return out;
}

// Every stride-th frame of a render held as two channels.
inline std::vector<float> everyNthFrame (const std::array<std::vector<float>, 2>& stereo, size_t stride)
{
    std::vector<float> interleaved;
    interleaved.reserve (2 * stereo[0].size());
    for (size_t i = 0; i < stereo[0].size(); ++i)
    {
        interleaved.push_back (stereo[0][i]);
        interleaved.push_back (stereo[1][i]);
    }
    return everyNthFrame (interleaved.data(), stereo[0].size(), stride);
}

inline bool storeReference (const juce::File& file, const std::vector<float>& values)
{
    juce::MemoryOutputStream data;
    for (float value : values)
        data.writeFloat (value); // little-endian whatever the processor
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (data.getData(), data.getDataSize());
}

// Empty when the file is missing.
inline std::vector<float> loadReference (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return {};
    juce::MemoryInputStream data (block, false);
    std::vector<float> values (block.getSize() / sizeof (float));
    for (auto& value : values)
        value = data.readFloat();
    return values;
}

// Compares a subsampled render with its stored reference, or stores it when writing references.
// Returns an empty string when they agree within the tolerance, else what differs: the worst value's
// frame (in the render, counting the stride), channel and both values.
inline std::string compareWithReference (const juce::File& file, const std::vector<float>& values, size_t stride,
                                         double tolerance)
{
    if (writingReferences())
        return storeReference (file, values) ? std::string() : "cannot write " + file.getFullPathName().toStdString();

    const auto reference = loadReference (file);
    if (reference.size() != values.size())
        return "the reference " + file.getFullPathName().toStdString() + " holds " + std::to_string (reference.size())
               + " values, the render " + std::to_string (values.size());
    size_t worst = 0;
    double worstDifference = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const double difference = std::abs ((double) values[i] - (double) reference[i]);
        if (! (difference <= worstDifference)) // a NaN counts as the worst
        {
            worst = i;
            worstDifference = difference;
            if (std::isnan (difference))
                break;
        }
    }
    if (worstDifference <= tolerance)
        return {};
    const auto text = [] (double x) { return juce::String::formatted ("%.9g", x).toStdString(); };
    return "worst at frame " + std::to_string (worst / 2 * stride) + (worst % 2 == 0 ? " left" : " right") + ": the render gives "
           + text (values[worst]) + ", the reference " + text (reference[worst]) + ", a difference of " + text (worstDifference)
           + " (tolerance " + text (tolerance) + ")";
}

} // namespace quorler::test

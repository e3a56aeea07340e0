/*
 * Loads the built VST 3 bundle through JUCE's VST 3 hosting and checks what a host sees of it: its
 * description, program names, parameter list, bus layouts, processing over repeated loads,
 * reported latency, a saved-state round trip, and how it copes with malformed process calls and
 * parameter queries. SetUp finds the single plug-in type in the bundle, and each test calls load()
 * for a fresh instance at 48 kHz with 512-sample blocks. run() feeds a mono signal through in
 * host-sized blocks and collects channel 0 for the latency and state tests. componentOf reaches
 * below JUCE to the raw VST 3 component, which two tests query for IUnitInfo, IAudioProcessor and
 * a separately created edit controller.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
#include <limits>
#include <memory>

// Loads the built bundle through JUCE's VST 3 hosting, the same way a DAW does, and checks what
// the host sees of it.
namespace
{
using quorler::test::allFinite;
using quorler::test::hostParameterId;
using quorler::test::noiseChannels;

// Passed both to createInstanceFromDescription and to prepareToPlay, so every instance is prepared
// at the rate and block length it was created with.
constexpr double hostRate = 48000.0;
// run() and the processing tests size their buffers by this, so the 8-block impulse in the latency
// test is 4096 samples long.
constexpr int hostBlock = 512;

// One expected parameter as the host lists it. Row i is checked against getHostedParameter(i), so
// the rows must keep the host's order.
struct HostParameterRow
{
    const char* id;
    const char* name;
    // Compared with both the default and the current value, since each instance checked is freshly
    // loaded.
    float defaultNormalised;
    bool automatable;
};

// Besides the listing test, other tests address parameters by position in this order: 0 quorl, 3
// flavor, 4 extra, 5 mix, 6 os, 7 bypass.
const std::vector<HostParameterRow> hostParameters {
    { "quorl", "Quorl", 0.5f, true },
    { "input", "Input (dB)", 0.5f, true },
    { "output", "Output (dB)", 0.5f, true },
    { "flavor", "Flavor", 0.0f, true },
    { "extra", "Extra Quorled", 0.0f, true },
    { "mix", "Mix", 1.0f, true },
    { "os", "Oversample", 0.0f, true },
    { "bypass", "Bypass", 0.0f, true },
    { "bright", "Brightness Match", 0.0f, false },
};

class HostLoad : public ::testing::Test
{
protected:
    // An ASSERT failing here skips the test body. Checking for exactly one type is what lets
    // load() and DescribesTheProduct use types[0] without a bounds check.
    void SetUp() override
    {
        const juce::File bundle (QUORLER_VST3_PATH);
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
    }

    // Returns null after recording JUCE's error text, so each caller ASSERTs non-null before using
    // the instance.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], hostRate, hostBlock, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F (HostLoad, DescribesTheProduct)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Quorler");
    EXPECT_EQ (description.manufacturerName, "Norvane");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Quorler");
}

// The instance's VST 3 component, as the host holds it.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    // JUCE exposes the underlying VST 3 component only through this visitor. Where the instance is
    // not a VST 3 client, the pointer stays null.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

// Reads up to the first zero code unit, so callers zero-initialise the buffer; a plug-in that
// writes nothing then yields an empty string.
juce::String fromString128 (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// Hosts and Steinberg's validator read program lists through the unit information; JUCE's hosting
// lists programs only where a program-change parameter exists. Wherever a list is read, each of its
// programs has a name.
TEST_F (HostLoad, NamesEveryProgramItLists)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // JUCE may list no programs at all here, in which case this loop never runs and the unit-info
    // check below is what reads the list.
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_TRUE (instance->getProgramName (i).isNotEmpty()) << "program " << i;

    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);
    // queryInterface adds a reference, which is dropped by the release at the end of the test.
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);
    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        ASSERT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk) << "list " << list;
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};
            // Names are asked for by the list's id from getProgramListInfo, not by its position in
            // the loop.
            EXPECT_EQ (units->getProgramName (info.id, program, name), Steinberg::kResultOk);
            EXPECT_TRUE (fromString128 (name).isNotEmpty()) << "list " << list << ", program " << program;
        }
    }
    units->release();
}

TEST_F (HostLoad, ListsTheNineParametersWithTheirIdsAndDefaults)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // Checked before indexing, so the loop below cannot ask for a parameter past the host's list.
    ASSERT_EQ ((size_t) instance->getParameters().size(), hostParameters.size());

    for (size_t i = 0; i < hostParameters.size(); ++i)
    {
        const auto& row = hostParameters[i];
        SCOPED_TRACE (row.id);
        auto* parameter = instance->getHostedParameter ((int) i);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), hostParameterId (row.id));
        // 100 characters is longer than any expected name, so a truncated name cannot pass.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), row.defaultNormalised);
        EXPECT_FLOAT_EQ (parameter->getValue(), row.defaultNormalised);
        // Only the last row is expected to be hidden from automation.
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
    }

    // The product's own bypass is the host's bypass: no second one is added.
    EXPECT_EQ (instance->getBypassParameter(), instance->getHostedParameter (7));
}

TEST_F (HostLoad, NegotiatesBusLayouts)
{
    using juce::AudioChannelSet;
    struct LayoutCase
    {
        const char* label;
        AudioChannelSet input, output;
        bool accepted;
    };
    const std::vector<LayoutCase> cases {
        { "mono to mono", AudioChannelSet::mono(), AudioChannelSet::mono(), true },
        { "stereo to stereo", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "mono to stereo", AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { "stereo to mono", AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
    };

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // With exactly one bus each way, every layout below describes the whole plug-in.
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}

TEST_F (HostLoad, ProcessesBlocksAcrossRepeatedLoads)
{
    // Three loads from the same format object, each prepared, played and released in turn, so
    // anything a load leaves behind shows up in a later round.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("load " + std::to_string (round));
        auto instance = load();
        ASSERT_NE (instance, nullptr);

        // Enabled before prepareToPlay so that the plug-in is prepared with both channels active.
        instance->enableAllBuses();
        instance->prepareToPlay (hostRate, hostBlock);
        EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.5);

        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < hostBlock; ++k)
                    buffer.setSample (c, k, 0.5f * (float) std::sin (0.05 * (block * hostBlock + k) + c));
            instance->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < hostBlock; ++k)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, k))) << "block " << block;
        }
        instance->releaseResources();
    }
}

// Runs a mono signal on both channels through the instance in host-sized blocks.
std::vector<float> run (juce::AudioPluginInstance& instance, const std::vector<float>& input)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    // The last block is padded with zeros, so the output is rounded up to whole blocks; an input
    // of 4096 samples gives exactly 8 blocks.
    for (size_t start = 0; start < input.size(); start += hostBlock)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < hostBlock; ++k)
                buffer.setSample (c, k, start + (size_t) k < input.size() ? input[start + (size_t) k] : 0.0f);
        instance.processBlock (buffer, midi);
        // Only channel 0 is collected. The same signal goes into both channels, so one channel is
        // enough for comparing runs.
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
    }
    return output;
}

void setHostParameter (juce::AudioPluginInstance& instance, int index, float normalised)
{
    // The index is into getParameters(), in the order of hostParameters, and the value is
    // normalised to 0..1.
    instance.getParameters()[index]->setValueNotifyingHost (normalised);
}

TEST_F (HostLoad, ReportedLatencyIsTheMeasuredOne)
{
    // Oversampling 4x (normalised 1) and Charred (normalised 1) take the longest path.
    for (const float os : { 0.0f, 1.0f })
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        // Runs once with oversampling at its lowest normalised value and once at its highest.
        setHostParameter (*instance, 6, os);
        setHostParameter (*instance, 3, 1.0f);
        setHostParameter (*instance, 7, 1.0f);
        instance->enableAllBuses();
        instance->prepareToPlay (hostRate, hostBlock);
        // The plug-in announces its latency with a restart request that reaches the host through
        // its message loop, as in a DAW.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        const int latency = instance->getLatencySamples();
        EXPECT_GT (latency, 0);

        std::vector<float> impulse (8 * hostBlock, 0.0f);
        // If latency is 64, the peak must land at sample 164. The output is 4096 samples long, so
        // any latency under 3996 stays in range.
        impulse[100] = 1.0f;
        const auto output = run (*instance, impulse);
        // max_element returns the first largest sample. The next check then requires that sample
        // to be the impulse passed through at full height, not a smeared or scaled peak.
        const auto peak = std::max_element (output.begin(), output.end()) - output.begin();
        EXPECT_EQ (peak, 100 + latency) << "os " << os;
        EXPECT_EQ (output[(size_t) peak], 1.0f);
    }
}

TEST_F (HostLoad, SavedStateRestoresTheSameSound)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    // Four parameters are moved off their defaults, so the saved state carries more than a fresh
    // instance would.
    setHostParameter (*source, 0, 0.8f);
    setHostParameter (*source, 3, 2.0f / 3.0f);
    setHostParameter (*source, 4, 1.0f);
    setHostParameter (*source, 5, 0.6f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    // The state is restored before prepareToPlay, as a host does when it reopens a session.
    restored->setStateInformation (state.getData(), (int) state.getSize());

    std::vector<float> input (16 * hostBlock);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * (float) std::sin (0.031 * (double) i) + 0.2f * (float) std::sin (0.27 * (double) i);

    for (auto* instance : { source.get(), restored.get() })
    {
        instance->enableAllBuses();
        instance->prepareToPlay (hostRate, hostBlock);
    }
    // Whole vectors are compared exactly, so the restored instance must reproduce every sample,
    // not just come close.
    EXPECT_EQ (run (*source, input), run (*restored, input));
}

// A host that describes its buffers in ways that contradict themselves (a bus array missing, a
// negative length, count or channel count) gets nothing read from them, and plays on after.
TEST_F (HostLoad, BuffersThatContradictThemselvesAreNotRead)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // Prepared without enableAllBuses, and then driven directly through IAudioProcessor, bypassing
    // JUCE's buffer handling.
    instance->prepareToPlay (hostRate, hostBlock);
    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)),
               Steinberg::kResultOk);

    // The output starts as a copy of finite noise, so allFinite fails only if process writes a
    // non-finite sample into it.
    auto input = noiseChannels (2, hostBlock, 5, 0.5f), output = input;
    // These pointer arrays outlive the loop, and every case points its bus buffers at the same
    // channel data.
    std::array<float*, 2> inputChannels { input[0].data(), input[1].data() }, outputChannels { output[0].data(), output[1].data() };
    struct Case
    {
        const char* what;
        // A plain function pointer, which the capture-free lambdas below convert to.
        void (*spoil) (Steinberg::Vst::ProcessData&);
    };
    const Case cases[] {
        { "no input buses", [] (Steinberg::Vst::ProcessData& d) { d.inputs = nullptr; } },
        { "no output buses", [] (Steinberg::Vst::ProcessData& d) { d.outputs = nullptr; } },
        { "a negative length", [] (Steinberg::Vst::ProcessData& d) { d.numSamples = -1; } },
        { "the least length", [] (Steinberg::Vst::ProcessData& d) { d.numSamples = std::numeric_limits<Steinberg::int32>::min(); } },
        { "a negative output count", [] (Steinberg::Vst::ProcessData& d) { d.numOutputs = -1; } },
        { "a negative channel count", [] (Steinberg::Vst::ProcessData& d) { d.outputs[0].numChannels = -1; } },
        { "nothing spoilt", [] (Steinberg::Vst::ProcessData&) {} },
    };
    for (const auto& c : cases)
    {
        // The buses and ProcessData are rebuilt for each case, so one case's damage never carries
        // into the next.
        Steinberg::Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = inputChannels.data();
        out.channelBuffers32 = outputChannels.data();
        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = hostBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        // The spoil runs after the valid setup. The negative-channel-count case writes through
        // d.outputs, which still points at out at that point.
        c.spoil (data);
        // The result code is not checked; each case only has to return and leave the output
        // finite.
        processor->process (data);
        // The unspoilt case runs last, showing that the processor still plays after every
        // malformed call.
        EXPECT_TRUE (allFinite (output[0]) && allFinite (output[1])) << c.what;
    }
    processor->release();
}

// The SDK's parameter list looks an index up with a throwing access; past the list, the answer is
// that there is no such parameter. A value that is no number, given or read from text, is not taken.
TEST_F (HostLoad, ParameterQuestionsPastTheListOrWithoutANumberAreMissing)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);
    Steinberg::TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultOk);

    // The Windows build names the module file itself, the Linux one the bundle around it.
    const juce::File bundle (QUORLER_VST3_PATH);
    // Picks the module itself where the path is a file, otherwise the shared object inside the
    // bundle.
    const auto module = bundle.existsAsFile() ? bundle : bundle.getChildFile ("Contents/x86_64-linux/Quorler.so");
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (module.getFullPathName())) << module.getFullPathName();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    // GetPluginFactory is the entry point every VST 3 module exports. The factory it returns is
    // released at the end of the test.
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::Vst::IEditController* controller = nullptr;
    // Creates a second controller, separate from the one JUCE's hosting already holds, so it can
    // be questioned directly.
    ASSERT_EQ (factory->createInstance (controllerId, Steinberg::Vst::IEditController::iid, reinterpret_cast<void**> (&controller)),
               Steinberg::kResultOk);
    ASSERT_NE (controller, nullptr);
    // Initialised with no host context.
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultOk);
    // Connected to a component, the controller lists the processor's parameters.
    Steinberg::Vst::IConnectionPoint *controllerPoint = nullptr, *componentPoint = nullptr;
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)),
               Steinberg::kResultOk);
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)),
               Steinberg::kResultOk);
    // The controller only lists the processor's parameters once it is connected to the component.
    ASSERT_EQ (controllerPoint->connect (componentPoint), Steinberg::kResultOk);

    const auto count = controller->getParameterCount();
    ASSERT_EQ (count, 9);
    // Each index lies outside 0..8: just below, at and just past the end, and both int32 extremes.
    for (const Steinberg::int32 index : { -1, count, count + 1, std::numeric_limits<Steinberg::int32>::min(),
                                          std::numeric_limits<Steinberg::int32>::max() })
    {
        Steinberg::Vst::ParameterInfo info {};
        Steinberg::tresult result = Steinberg::kResultOk;
        // result starts as kResultOk, so if the call throws, the check below fails as well as
        // EXPECT_NO_THROW.
        EXPECT_NO_THROW (result = controller->getParameterInfo (index, info)) << index;
        EXPECT_NE (result, Steinberg::kResultOk) << index;
    }

    Steinberg::Vst::ParameterInfo first {};
    ASSERT_EQ (controller->getParameterInfo (0, first), Steinberg::kResultOk);
    for (const char* text : { "nan", "-nan", "NaN" })
    {
        Steinberg::Vst::String128 utf16 {};
        // Widens the ASCII text to UTF-16. The zeroed buffer supplies the terminator.
        for (size_t i = 0; text[i] != 0; ++i)
            utf16[i] = (Steinberg::Vst::TChar) text[i];
        // Preset to a finite value, so the isfinite check holds only if the call leaves it alone
        // or writes a number.
        Steinberg::Vst::ParamValue value = 0.5;
        EXPECT_NE (controller->getParamValueByString (first.id, utf16, value), Steinberg::kResultOk) << text;
        EXPECT_TRUE (std::isfinite (value)) << text;
    }
    // A NaN set directly must not be stored, so the value read back stays finite.
    controller->setParamNormalized (first.id, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (controller->getParamNormalized (first.id)));
    // Teardown mirrors setup: disconnect, drop the two connection points, terminate and release
    // the controller, then the factory. All of this happens before the library object closes the
    // module at scope end.
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    factory->release();
}
} // namespace

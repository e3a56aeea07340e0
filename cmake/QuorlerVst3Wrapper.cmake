# The framework's VST 3 wrapper, mended in two places and compiled in place of the packaged one for
# each plug-in (quorler_use_mended_vst3_wrapper).
#
# - A block longer than the host announced in setupProcessing: the wrapper copies the host's
#   channels into scratch buffers sized for the announced length before the processor sees the
#   block, so a longer one overruns the heap. Hosts should not send one, but some do. The wrapper
#   now runs such a block in pieces of the announced length, each through its usual path, so the
#   processor hears the same audio as the same block sent in announced-size pieces. Parameter
#   changes reach the processor before the first piece, as they reach a whole block; MIDI events,
#   which neither plug-in takes, go to the first piece only. A host that announces a length of 0
#   gets scratch of the framework's default length; before any preparation a block is silence.
# - A host state whose trailing private section claims more bytes than the state holds: the wrapper
#   subtracted that length from the state's size unchecked, and the wrapped size handed the processor
#   a length far beyond the host's buffer. Such a section is no section the wrapper wrote, so the
#   whole state now goes to the processor, whose reader keeps within it.
# - What a host hands over is taken only where it describes something that can be: audio buffers
#   whose counts contradict themselves (a negative length or count, a bus array missing) are not
#   read; a sample rate that is not finite, not positive or beyond 768 kHz is held within 8 to
#   768 kHz (44.1 kHz when it is no rate at all) and an announced block length within 2^20, so that
#   no buffer or filter is sized from nonsense; a parameter index past the list, a unit or queue
#   index below the first, a NaN or infinite normalised value and text that reads as one are
#   answered as missing; a view size or scale beyond what the editor allows is held to it, so that
#   no window is drawn larger than the editor can be.
# - The accessibility name of the editor's window: the wrapper's window component carries the
#   plug-in's name, which the framework's Windows code otherwise takes from the plug-in's own build of
#   the framework, and the plug-ins share one build of it.
#
# Each edit replaces a passage of the packaged source that must stand there exactly once, so that a
# different framework version fails the configuration instead of building an unmended wrapper.

set(QUORLER_JUCE_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(QUORLER_MENDED_CLIENT_DIR "${PROJECT_BINARY_DIR}/juce-mended/juce_audio_plugin_client")

function(quorler_mend_passage content_var old new)
  string(FIND "${${content_var}}" "${old}" first)
  string(FIND "${${content_var}}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "The framework's VST 3 wrapper is not the one these mends are for:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" mended "${${content_var}}")
  set(${content_var} "${mended}" PARENT_SCOPE)
endfunction()

file(READ "${QUORLER_JUCE_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" wrapper)
file(MAKE_DIRECTORY "${QUORLER_MENDED_CLIENT_DIR}/VST3")

quorler_mend_passage(wrapper [=[
            ContentWrapperComponent (JuceVST3Editor& editor)  : owner (editor)
            {
                setOpaque (true);
]=] [=[
            ContentWrapperComponent (JuceVST3Editor& editor)  : owner (editor)
            {
                setTitle (JucePlugin_Name);
                setOpaque (true);
]=])

quorler_mend_passage(wrapper [=[
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };
]=] [=[
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        if (! describesItsBuffers (data))
            return;

        if (preparedBlockSize <= 0)
        {
            clearOutputs<FloatType> (data);
            return;
        }

        if (data.numSamples <= preparedBlockSize)
        {
            processAudioPiece<FloatType> (data);
            return;
        }

        auto piece = data;
        for (Steinberg::int32 start = 0; start < data.numSamples; start += preparedBlockSize)
        {
            piece.numSamples = jmin (preparedBlockSize, data.numSamples - start);
            size_t channelsUsed = 0;
            piece.inputs  = offsetBuses<FloatType> (data.inputs, data.numInputs, 0, start, channelsUsed);
            piece.outputs = offsetBuses<FloatType> (data.outputs, data.numOutputs, (size_t) jmax (0, data.numInputs), start, channelsUsed);

            if ((data.numInputs > 0 && data.inputs != nullptr && piece.inputs == nullptr)
                || (data.numOutputs > 0 && data.outputs != nullptr && piece.outputs == nullptr))
            {
                clearOutputs<FloatType> (data);
                return;
            }

            processAudioPiece<FloatType> (piece);
            midiBuffer.clear();
        }
    }

    // The buses of a piece: the host's, their channels starting `start` samples in. Nullptr when the
    // host gave none, or when they need more room than the wrapper keeps (then nothing is processed).
    template <typename FloatType>
    Vst::AudioBusBuffers* offsetBuses (Vst::AudioBusBuffers* buses, Steinberg::int32 numBuses, size_t firstBus,
                                       Steinberg::int32 start, size_t& channelsUsed)
    {
        if (buses == nullptr || numBuses <= 0)
            return buses;

        if (firstBus + (size_t) numBuses > pieceBuses.size())
            return nullptr;

        auto& channelPool = pieceChannels<FloatType>();

        for (size_t b = 0; b < (size_t) numBuses; ++b)
        {
            auto& bus = pieceBuses[firstBus + b];
            bus = buses[b];
            auto** hostChannels = getAudioBusPointer (detail::Tag<FloatType>{}, buses[b]);

            if (hostChannels == nullptr || bus.numChannels <= 0)
                continue;

            if (channelsUsed + (size_t) bus.numChannels > channelPool.size())
                return nullptr;

            auto** channels = channelPool.data() + channelsUsed;
            channelsUsed += (size_t) bus.numChannels;

            for (size_t c = 0; c < (size_t) bus.numChannels; ++c)
                channels[c] = hostChannels[c] != nullptr ? hostChannels[c] + start : nullptr;

            getAudioBusPointer (detail::Tag<FloatType>{}, bus) = channels;
        }

        return pieceBuses.data() + firstBus;
    }

    static bool describesItsBuffers (const Vst::ProcessData& data)
    {
        const auto busesAreThere = [] (const Vst::AudioBusBuffers* buses, Steinberg::int32 numBuses)
        {
            if (numBuses < 0 || (numBuses > 0 && buses == nullptr))
                return false;

            for (Steinberg::int32 b = 0; b < numBuses; ++b)
                if (buses[b].numChannels < 0)
                    return false;

            return true;
        };

        return data.numSamples >= 0 && busesAreThere (data.inputs, data.numInputs) && busesAreThere (data.outputs, data.numOutputs);
    }

    template <typename FloatType>
    static void clearOutputs (Vst::ProcessData& data)
    {
        if (data.outputs == nullptr)
            return;

        for (Steinberg::int32 b = 0; b < data.numOutputs; ++b)
            if (auto** channels = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[b]))
                for (Steinberg::int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    if (channels[c] != nullptr)
                        std::fill (channels[c], channels[c] + data.numSamples, FloatType {});
    }

    template <typename FloatType>
    auto& pieceChannels() noexcept
    {
        if constexpr (std::is_same_v<FloatType, float>)
            return pieceChannels32;
        else
            return pieceChannels64;
    }

    template <typename FloatType>
    void processAudioPiece (Vst::ProcessData& data)
    {
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };
]=])

quorler_mend_passage(wrapper [=[
    void preparePlugin (double sampleRate, int bufferSize, CallPrepareToPlay callPrepareToPlay)
    {
        auto& p = getPluginInstance();
]=] [=[
    void preparePlugin (double sampleRate, int bufferSize, CallPrepareToPlay callPrepareToPlay)
    {
        sampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? jlimit (8000.0, 768000.0, sampleRate) : 44100.0;
        bufferSize = jmin (bufferSize, 1 << 20);
        auto& p = getPluginInstance();
]=])

quorler_mend_passage(wrapper [=[
        bufferMapper.updateFromProcessor (p);
        bufferMapper.prepare (bufferSize);
    }
]=] [=[
        bufferMapper.updateFromProcessor (p);
        // A host that announces no block length still sends blocks: the scratch then has room for
        // the framework's default length, and longer blocks run in pieces of it.
        preparedBlockSize = bufferSize > 0 ? bufferSize : 1024;
        bufferMapper.prepare (preparedBlockSize);
    }
]=])

quorler_mend_passage(wrapper [=[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;
]=] [=[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;

    // The length the buffer mapper's scratch holds (0 until prepared), and the room for the buses
    // of a piece of a longer block.
    int preparedBlockSize = 0;
    std::array<Vst::AudioBusBuffers, 32> pieceBuses {};
    std::array<float*, 256> pieceChannels32 {};
    std::array<double*, 256> pieceChannels64 {};
]=])

quorler_mend_passage(wrapper [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]=] [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                const auto room = size - jucePrivDataIdentifierSize - sizeof (uint64);

                if (room >= sizeof (uint64) && privateDataSize <= room - sizeof (uint64))
                {
                    size = room - privateDataSize;

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
]=])

quorler_mend_passage(wrapper [=[
                if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
]=] [=[
                if (const auto change = getPointFromQueue (paramQueue, jmax (numPoints, 0) - 1))
]=])

quorler_mend_passage(wrapper [=[
        if (auto* group = parameterGroups[unitIndex - 1])
]=] [=[
        if (auto* group = unitIndex > 0 ? parameterGroups[unitIndex - 1] : nullptr)
]=])

quorler_mend_passage(wrapper [=[
    tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Vst::UnitInfo& info) override
    {
        if (audioProcessor != nullptr)
            return audioProcessor->getUnitInfo (unitIndex, info);
]=] [=[
    // The SDK's list looks the index up with a throwing access.
    tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex, Vst::ParameterInfo& info) override
    {
        if (paramIndex < 0 || paramIndex >= parameters.getParameterCount())
            return kInvalidArgument;

        return EditController::getParameterInfo (paramIndex, info);
    }

    tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Vst::UnitInfo& info) override
    {
        if (audioProcessor != nullptr)
            return audioProcessor->getUnitInfo (unitIndex, info);
]=])

quorler_mend_passage(wrapper [=[
            if (newSize != nullptr)
            {
                rect = convertFromHostBounds (*newSize);
]=] [=[
            if (newSize != nullptr)
            {
                auto allowed = *newSize;
                checkSizeConstraint (&allowed);
                rect = convertFromHostBounds (allowed);
]=])

quorler_mend_passage(wrapper [=[
            applyScaleFactor (scaleFactor.withHost (scaleToApply));
]=] [=[
            if (! (scaleToApply > 0.0) || ! std::isfinite (scaleToApply))
                return kResultFalse;

            applyScaleFactor (scaleFactor.withHost (jmin (scaleToApply, (Steinberg::IPlugViewContentScaleSupport::ScaleFactor) 8)));
]=])

quorler_mend_passage(wrapper [=[
            v = jlimit (0.0, 1.0, v);
]=] [=[
            if (! std::isfinite (v))
                return false;

            v = jlimit (0.0, 1.0, v);
]=])

quorler_mend_passage(wrapper [=[
                outValueNormalized = param.getValueForText (getStringFromVstTChars (text));
                return true;
]=] [=[
                const auto value = param.getValueForText (getStringFromVstTChars (text));

                if (! std::isfinite (value))
                    return false;

                outValueNormalized = value;
                return true;
]=])

# Its neighbours are included from the framework's own folder, so that a header the module's other
# sources include too is one file to the compiler (clang tells a copy apart, and would define twice
# what it holds).
string(REPLACE "#include \"../utility/" "#include <juce_audio_plugin_client/utility/" wrapper "${wrapper}")
string(REGEX REPLACE "(#include <juce_audio_plugin_client/utility/[A-Za-z_]+\\.h)\"" "\\1>" wrapper "${wrapper}")

# Written through a copy that replaces the compiled one only when it changed, so that configuring
# again rebuilds nothing.
file(WRITE "${QUORLER_MENDED_CLIENT_DIR}/juce_VST3_Wrapper.cpp.new" "${wrapper}")
file(COPY_FILE "${QUORLER_MENDED_CLIENT_DIR}/juce_VST3_Wrapper.cpp.new"
  "${QUORLER_MENDED_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" ONLY_IF_DIFFERENT)
file(COPY "${QUORLER_JUCE_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp" DESTINATION "${QUORLER_MENDED_CLIENT_DIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${QUORLER_JUCE_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" "${CMAKE_CURRENT_LIST_FILE}")

# Compiles the mended wrapper into PLUGIN's VST 3 target in place of the packaged one. Called from
# the folder that made the plug-in, where the target's source properties live.
function(quorler_use_mended_vst3_wrapper plugin)
  set_source_files_properties("${QUORLER_JUCE_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp"
    PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${plugin}_VST3 PRIVATE "${QUORLER_MENDED_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
  # In the sanitised build the wrapper, which handles the host's buffers, is checked too.
  target_compile_options(${plugin}_VST3 PRIVATE ${QUORLER_INSTRUMENT_COMPILE_OPTIONS})
  target_link_options(${plugin}_VST3 PRIVATE ${QUORLER_INSTRUMENT_LINK_OPTIONS} ${QUORLER_BUNDLE_LINK_OPTIONS})
endfunction()

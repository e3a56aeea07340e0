# The ThreadSanitizer build (scripts/tsan.sh), a build folder of its own apart from the sanitised and
# fuzzing ones: our own code and the tests are instrumented, JUCE's modules are not, as in the
# sanitised build. The runtime still sees every lock, thread and allocation the framework makes, but
# no race inside the framework's own code; what it watches is our data shared between the audio
# thread, the host's thread and the message thread.
option(QUORLER_SANITIZE_THREAD "Build with ThreadSanitizer (clang only)" OFF)

if(QUORLER_SANITIZE_THREAD)
  if(QUORLER_SANITIZE OR QUORLER_FUZZ)
    message(FATAL_ERROR "QUORLER_SANITIZE_THREAD is a build of its own, apart from QUORLER_SANITIZE and QUORLER_FUZZ")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORLER_SANITIZE_THREAD needs clang, e.g. CXX=clang++-14")
  endif()
  set(QUORLER_INSTRUMENT_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer -g1)
  set(QUORLER_INSTRUMENT_LINK_OPTIONS -fsanitize=thread)
  # Failed assertions fail the running test, as in the sanitised build; JUCE's modules then compile
  # as they do there, so that the compiler cache serves either build from the other.
  list(APPEND QUORLER_JUCE_DEFINITIONS JUCE_LOG_ASSERTIONS=1)
endif()

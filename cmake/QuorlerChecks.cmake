# Instrumented builds for the checks CI runs beside the plain one, each in a build folder of its own
# (scripts/test.sh drives them). The sanitised build instruments only our own code: the sanitisers'
# runtime still watches every allocation JUCE's modules make. The fuzzing build instruments the
# framework's modules in quorler_juce as well (cmake/QuorlerTargets.cmake), whose readers of outside
# input the fuzz targets drive.
option(QUORLER_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUORLER_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QUORLER_SANITIZE AND QUORLER_FUZZ)
  message(FATAL_ERROR "QUORLER_SANITIZE and QUORLER_FUZZ are separate builds")
endif()

# Undefined behaviour stops the program instead of printing and going on, so that a test or a fuzz
# run cannot pass over it. -g1 gives reports file names and lines at little build cost.
set(QUORLER_SANITIZER_FLAGS -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)

set(QUORLER_INSTRUMENT_COMPILE_OPTIONS)
set(QUORLER_INSTRUMENT_LINK_OPTIONS)
set(QUORLER_BUNDLE_LINK_OPTIONS)
if(QUORLER_SANITIZE)
  set(QUORLER_INSTRUMENT_COMPILE_OPTIONS -fsanitize=address,undefined ${QUORLER_SANITIZER_FLAGS})
  set(QUORLER_INSTRUMENT_LINK_OPTIONS -fsanitize=address,undefined)
  # Every jassert, JUCE's and ours, is checked and reported to the current logger, which the
  # sanitised tests turn into a failure. This keeps the optimised code and never breaks into a
  # debugger, which JUCE's debug build does on Linux by signalling the whole process group. JUCE's
  # modules are compiled with it too, so the compiler cache cannot serve them from the plain build.
  list(APPEND QUORLER_JUCE_DEFINITIONS JUCE_LOG_ASSERTIONS=1)
  # clang links the sanitisers' runtime into executables only: a bundle leaves its hooks for the
  # host that loads it to resolve, which the framework's --no-undefined would refuse.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(QUORLER_BUNDLE_LINK_OPTIONS -Wl,-z,undefs)
  endif()
endif()

if(QUORLER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORLER_FUZZ needs clang (libFuzzer), e.g. CXX=clang++-14")
  endif()
  # Our objects get libFuzzer's coverage hooks; only the fuzz targets link libFuzzer's main.
  set(QUORLER_INSTRUMENT_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined ${QUORLER_SANITIZER_FLAGS})
  set(QUORLER_INSTRUMENT_LINK_OPTIONS -fsanitize=address,undefined)
endif()

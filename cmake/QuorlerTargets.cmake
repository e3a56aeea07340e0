# JUCE's modules are compiled once per build configuration, into quorler_juce, which both plug-ins
# and every test, benchmark and tool link. Only the plug-in client (the VST 3 wrapper and its
# utilities), which needs each plug-in's own configuration macros, is compiled per plug-in. No other
# module source reads those macros, but for the accessibility name that JUCE's Windows code falls
# back to, which the mended wrapper gives the editor's window (cmake/QuorlerVst3Wrapper.cmake).

find_package(PkgConfig REQUIRED)
# Debian builds JUCE against the system codecs and image libraries. expat, which screens every XML
# text from outside before the framework's reader sees it (engine/SafeXml.cpp), comes with them: the
# plug-ins take the engine's objects, not its archive, and link these libraries themselves.
if(WIN32)
  # The Windows build reads no FLAC or Ogg files and draws text with GDI into software-rendered
  # images; its image libraries and expat are static builds for the cross toolchain
  # (scripts/win-image-libs.sh), and expat's header declares its functions for a static library only
  # where XML_STATIC is defined.
  pkg_check_modules(QUORLER_CODECS REQUIRED IMPORTED_TARGET libpng zlib libjpeg expat)
  list(APPEND QUORLER_JUCE_DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_DIRECTWRITE=0 JUCE_DIRECT2D=0
       XML_STATIC)
  # MinGW has no libmvec (the vector math takes its scalar path there): the name links nothing.
  add_library(mvec INTERFACE)
else()
  pkg_check_modules(QUORLER_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng zlib libjpeg
                    expat)
endif()

add_library(quorler_juce STATIC)
# Linked into the plug-ins' shared objects: the framework's symbols stay out of the host's way, as
# they did when each plug-in compiled its own copy.
set_target_properties(quorler_juce PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(quorler_juce
  PRIVATE ${QUORLER_JUCE_MODULES}
  PUBLIC juce::juce_recommended_config_flags PkgConfig::QUORLER_CODECS)
# VST 3 hosting serves the host-level tests only; the fuzzing build (its own compiler, so nothing is
# shared with the plain build) leaves it out.
if(QUORLER_FUZZ)
  set(QUORLER_PLUGIN_HOSTING JUCE_PLUGINHOST_VST3=0)
else()
  set(QUORLER_PLUGIN_HOSTING JUCE_PLUGINHOST_VST3=1)
endif()
target_compile_definitions(quorler_juce PUBLIC
  ${QUORLER_JUCE_DEFINITIONS} ${QUORLER_PLUGIN_HOSTING} JUCE_MODAL_LOOPS_PERMITTED=1)
# The fuzz targets run the framework's own readers of outside input (its XML reader above all) on every
# input, so the fuzzing build instruments the framework's code as it does ours.
if(QUORLER_FUZZ)
  target_compile_options(quorler_juce PRIVATE ${QUORLER_INSTRUMENT_COMPILE_OPTIONS})
endif()
# Re-export the module headers and definitions without the module sources, so that a target linking
# quorler_juce never compiles a module again. JUCE's headers count as system headers there, so that
# our warnings speak only of our own code.
target_include_directories(quorler_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:quorler_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quorler_juce INTERFACE
  $<TARGET_PROPERTY:quorler_juce,COMPILE_DEFINITIONS>)

# Headers and definitions only: what the engine and product libraries compile against. They link no
# module code themselves, so the plug-in can bring its own copy of JUCE.
add_library(quorler_juce_headers INTERFACE)
target_include_directories(quorler_juce_headers SYSTEM INTERFACE
  $<TARGET_PROPERTY:quorler_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quorler_juce_headers INTERFACE
  $<TARGET_PROPERTY:quorler_juce,COMPILE_DEFINITIONS>)

# Settings of every target built from our own sources: JUCE's recommended warnings with shadowing and
# conversions on top (errors where QUORLER_WERROR is on, as the test command builds), no contraction
# of a multiply and an add into one fused operation, and the instrumentation of a sanitised or fuzzing
# build. Contraction would round differently wherever the compiler may use FMA (functions compiled
# for an FMA target, processors whose baseline has it), so the output would depend on the code the
# compiler picked; a kernel that wants the fused rounding writes it out.
option(QUORLER_WERROR "Treat warnings in our own code as errors" OFF)
function(quorler_own_target target)
  target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion $<$<BOOL:${QUORLER_WERROR}>:-Werror>
                         -ffp-contract=off ${QUORLER_INSTRUMENT_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${QUORLER_INSTRUMENT_LINK_OPTIONS})
endfunction()

# Each layer of our own code sees only its own folder and, through what it links, the folders of the
# layers below it. The folder is staged in the build tree as a link of its own, so that a layer's
# include root holds nothing else of the source tree and an upward include does not even resolve,
# while the root-relative spelling ("modules/dsp/Biquad.h") stays the same everywhere.
function(quorler_stage_include_root name folder)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${name}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  set(QUORLER_INCLUDE_ROOT "${root}" PARENT_SCOPE)
endfunction()

# One static library per layer: ROOT is the layer's folder, DIRS the folders its sources are globbed
# from (so that a new source needs no edit here), LINK the layers below it.
function(quorler_library target)
  cmake_parse_arguments(ARG "" "ROOT" "DIRS;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  add_library(${target} STATIC ${sources})
  # Linked into the plug-in's shared object: keep our symbols out of the host's way.
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  quorler_stage_include_root(${target} ${ARG_ROOT})
  target_include_directories(${target} PUBLIC "${QUORLER_INCLUDE_ROOT}")
  # Every root the layer's sources see, its own and those of the layers below, for a target that
  # compiles against a layer without linking its archive.
  set(roots "${QUORLER_INCLUDE_ROOT}")
  foreach(lower IN LISTS ARG_LINK)
    if(TARGET ${lower})
      get_target_property(lower_roots ${lower} QUORLER_INCLUDE_ROOTS)
      if(lower_roots)
        list(APPEND roots ${lower_roots})
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES QUORLER_INCLUDE_ROOTS "${roots}")
  # JUCE headers stay private: each final target brings its own build of the modules. Our code calls
  # into JUCE's (filter designs, the ladder filter, the compressor), so whatever links one of these
  # archives gets the framework's archive after it, and the linker resolves those calls.
  target_link_libraries(${target} PRIVATE quorler_juce_headers PUBLIC ${ARG_LINK}
    INTERFACE "$<LINK_ONLY:quorler_juce>")
  quorler_own_target(${target})
endfunction()

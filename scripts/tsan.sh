#!/usr/bin/env bash
# Builds the engine's threaded tests with clang's ThreadSanitizer in a build folder of its own and runs
# them: compare slots switched and copied, both timers' work, documents and the host state, beside a
# thread that plays blocks and one that prepares again. Only the engine and module libraries, the
# framework's modules they need and those tests are built. Any report fails the run; suppressions for
# third-party code only, in tests/sanitizers/tsan.supp.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TSAN_BUILD_DIR="${QUORLER_TSAN_BUILD_DIR:-$BUILD_DIR-tsan}"

install_packages tests
configure_dir "$TSAN_BUILD_DIR" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQUORLER_SANITIZE_THREAD=ON \
  -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=OFF -DQUORLER_BUILD_PLUGINS=OFF
cmake --build "$TSAN_BUILD_DIR" --target drevelry_thread_tests -j "$JOBS"

# The tests that run the engine on more than one thread. The runtime's exit code, not the tests'
# verdicts alone, tells whether it reported anything.
threaded='EngineThreads.*:CompareSlots.SwitchWhileAudioRunsOnAnotherThread'
threaded+=':SpringModule.PollsBesidePreparationsOnAnotherThreadOnlyEverQueueTheRateInForce'
threaded+=':SharedDesigns.AskersOnManyThreadsAllHoldTheOneStored'
"$TSAN_BUILD_DIR/tests/drevelry_thread_tests" --gtest_filter="$threaded"

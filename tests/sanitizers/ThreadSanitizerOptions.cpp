// Built into the ThreadSanitizer runner: the runtime reads its defaults from here, so that the runner
// started by hand reports exactly as under scripts/tsan.sh. Every report is printed and makes the
// process end with a failure; the suppression file names third-party code only.
extern "C" const char* __tsan_default_options();

extern "C" const char* __tsan_default_options()
{
    return "second_deadlock_stack=1:history_size=4:suppress_equal_addresses=0:suppressions=" QUORLER_SANITIZER_DIR "/tsan.supp";
}

// Built into every sanitised test and fuzz executable: the sanitisers read their defaults from these
// functions, so a binary run by hand reports exactly as under CTest or the fuzz script. The
// suppression files name third-party code only.
extern "C"
{
const char* __asan_default_options()
{
    return "strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
           ":strict_init_order=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" QUORLER_SANITIZER_DIR "/ubsan.supp";
}

const char* __lsan_default_options()
{
    return "suppressions=" QUORLER_SANITIZER_DIR "/lsan.supp";
}
}

# The login shell's environment as ShellEnvironment reads it, fed arbitrary output.
corvane_add_fuzzer(ShellEnvironmentFuzzer ${CMAKE_CURRENT_LIST_DIR}/ShellEnvironmentFuzzer.cpp CorvaneCore)
corvane_fuzz_seeds(ShellEnvironmentFuzzer FILES program/* shells/*)

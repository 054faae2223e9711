# git's status and diff output as the git service reads it, fed arbitrary bytes.
corvane_add_fuzzer(GitFuzzer ${CMAKE_CURRENT_LIST_DIR}/GitFuzzer.cpp CorvaneCore)
corvane_fuzz_seeds(GitFuzzer FILES git/*.bin)

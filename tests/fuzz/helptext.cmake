# Agent programs' version and help texts as the executable probe reads them.
corvane_add_fuzzer(HelpTextFuzzer ${CMAKE_CURRENT_LIST_DIR}/HelpTextFuzzer.cpp CorvaneProviders CorvaneCore)
corvane_fuzz_seeds(HelpTextFuzzer FILES agents/* codex/bin/* claude/launch/* claude/README.md)

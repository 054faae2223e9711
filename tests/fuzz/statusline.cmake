# Status-line reports as the launcher reads them, fed arbitrary bytes.
corvane_add_fuzzer(StatusLineFuzzer ${CMAKE_CURRENT_LIST_DIR}/StatusLineFuzzer.cpp CorvaneProviders CorvaneCore)
corvane_fuzz_seeds(StatusLineFuzzer FILES model/*.json window-state/*)

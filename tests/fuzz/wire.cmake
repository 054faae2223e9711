# Reading console and hook frames from arbitrary bytes.
corvane_add_fuzzer(WireFrameFuzzer ${CMAKE_CURRENT_LIST_DIR}/WireFrameFuzzer.cpp CorvaneWire)
corvane_fuzz_seeds(WireFrameFuzzer FILES wire/*.frame)

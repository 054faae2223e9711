# Reading console and hook frames from arbitrary bytes. The library itself gets coverage
# instrumentation too, or the fuzzer would be blind to the readers it exercises.
target_compile_options(CorvaneWire PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
corvane_add_fuzzer(WireFrameFuzzer ${CMAKE_CURRENT_LIST_DIR}/WireFrameFuzzer.cpp CorvaneWire)

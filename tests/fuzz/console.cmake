# The console's commands, start-up answers and tool arguments, inside a well-formed request frame.
corvane_add_fuzzer(ConsoleFuzzer ${CMAKE_CURRENT_LIST_DIR}/ConsoleFuzzer.cpp CorvaneCore)
corvane_fuzz_seeds(ConsoleFuzzer FILES wire/console-request-*.frame)

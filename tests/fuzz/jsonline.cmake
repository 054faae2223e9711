corvane_add_fuzzer(JSONLineFuzzer ${CMAKE_CURRENT_SOURCE_DIR}/JSONLineFuzzer.cpp CorvaneModel Qt6::Core)
corvane_fuzz_seeds(JSONLineFuzzer LINES claude/*.jsonl codex/*.jsonl walks/*.jsonl FILES model/*.json)

# The records of Claude Code's and Codex's files past the line scanner, fed arbitrary lines.
corvane_add_fuzzer(ClaudeRecordFuzzer ${CMAKE_CURRENT_LIST_DIR}/ClaudeRecordFuzzer.cpp CorvaneProviders CorvaneCore)
corvane_fuzz_seeds(ClaudeRecordFuzzer LINES claude/*.jsonl walks/claude/*.jsonl)
corvane_add_fuzzer(CodexRecordFuzzer ${CMAKE_CURRENT_LIST_DIR}/CodexRecordFuzzer.cpp CorvaneProviders CorvaneCore)
corvane_fuzz_seeds(CodexRecordFuzzer LINES codex/*.jsonl walks/codex/*.jsonl)

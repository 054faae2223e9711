# File links in terminal, editor and preview text, fed arbitrary text.
corvane_add_fuzzer(FileLinkFuzzer ${CMAKE_CURRENT_LIST_DIR}/FileLinkFuzzer.cpp CorvaneCore)
corvane_fuzz_seeds(FileLinkFuzzer DICT filelink.dict LINES markdown/*.md claude/README.md walks/README.md)

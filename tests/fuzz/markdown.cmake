# The Markdown model, the editor's highlighter and the preview's parsing, fed arbitrary text.
corvane_add_fuzzer(MarkdownFuzzer ${CMAKE_CURRENT_LIST_DIR}/MarkdownFuzzer.cpp CorvaneCore)
corvane_fuzz_seeds(MarkdownFuzzer FILES markdown/*.md claude/README.md walks/README.md wire/README.md)

corvane_add_fuzzer(JSONLineFuzzer ${CMAKE_CURRENT_SOURCE_DIR}/JSONLineFuzzer.cpp CorvaneModel Qt6::Core)
# The scanner is compiled into the fuzzer as well, so that libFuzzer sees its coverage; these
# definitions take precedence over the library's.
target_sources(JSONLineFuzzer PRIVATE ${CMAKE_SOURCE_DIR}/CorvaneModel/Providers/JSONLine.cpp)

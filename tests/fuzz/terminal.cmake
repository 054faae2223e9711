# The terminal engine and its scanner fed arbitrary output in arbitrary writes. Their sources are
# compiled into the fuzzer, so that libFuzzer sees their coverage; libvterm is the system's own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
corvane_add_fuzzer(TerminalEngineFuzzer ${CMAKE_CURRENT_LIST_DIR}/TerminalEngineFuzzer.cpp
  Qt6::Core Qt6::Gui PkgConfig::VTERM corvane_options)
target_sources(TerminalEngineFuzzer PRIVATE
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/SequenceScanner.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/TerminalEngine.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/TerminalScrollback.cpp)
target_include_directories(TerminalEngineFuzzer PRIVATE ${CMAKE_SOURCE_DIR})
corvane_fuzz_seeds(TerminalEngineFuzzer DICT terminal.dict)

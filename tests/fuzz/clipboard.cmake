# OSC 52 payloads, read straight and as the terminal engine takes them from a program's output. The engine's
# sources are compiled in, as for the engine's own fuzzer.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::VTERM)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
corvane_add_fuzzer(ClipboardFuzzer ${CMAKE_CURRENT_LIST_DIR}/ClipboardFuzzer.cpp
  Qt6::Core Qt6::Gui PkgConfig::VTERM corvane_options)
target_sources(ClipboardFuzzer PRIVATE
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/ClipboardRequest.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/SequenceScanner.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/TerminalEngine.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Terminal/TerminalScrollback.cpp)
target_include_directories(ClipboardFuzzer PRIVATE ${CMAKE_SOURCE_DIR})
corvane_fuzz_seeds(ClipboardFuzzer DICT clipboard.dict)

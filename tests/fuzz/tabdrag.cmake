# Dragged tabs, files of other computers and URL lists, fed arbitrary bytes. The window library is not
# linked: its readers of drags are compiled in.
corvane_add_fuzzer(TabDragFuzzer ${CMAKE_CURRENT_LIST_DIR}/TabDragFuzzer.cpp CorvaneModel Qt6::Core)
target_sources(TabDragFuzzer PRIVATE
  ${CMAKE_SOURCE_DIR}/CorvaneUI/SessionRows/DraggedTab.cpp
  ${CMAKE_SOURCE_DIR}/CorvaneUI/Drags/MachineFileDrag.cpp)
corvane_fuzz_seeds(TabDragFuzzer FILES window-state/* model/*.json)

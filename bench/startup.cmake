if(TARGET CorvaneProgram)
  # The reference: a bare Qt window from a program that loads Qt Widgets and nothing of the program's.
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(StartupBareWindow StartupBareWindow.cpp)
  target_link_libraries(StartupBareWindow PRIVATE Qt6::Widgets corvane_options)
  set_target_properties(StartupBareWindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The console case watches for the first window through the X server's own events.
  find_package(X11 REQUIRED)
  corvane_add_bench(StartupBench StartupBench.cpp LIBS CorvaneProgram X11::xcb)
  target_compile_definitions(StartupBench PRIVATE CORVANE_PATH="$<TARGET_FILE:corvane>"
                                                  BARE_WINDOW_PATH="$<TARGET_FILE:StartupBareWindow>")
  add_dependencies(StartupBench corvane StartupBareWindow)
endif()

if(TARGET CorvaneProgram)
  # The console case watches for the first window through the X server's own events.
  find_package(X11 REQUIRED)
  corvane_add_bench(StartupBench StartupBench.cpp LIBS CorvaneProgram X11::xcb)
  target_compile_definitions(StartupBench PRIVATE CORVANE_PATH="$<TARGET_FILE:corvane>")
  add_dependencies(StartupBench corvane)
endif()

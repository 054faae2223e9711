if(TARGET CorvaneUI)
  # Reads the bare engine too, for the figure the view is measured against.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  corvane_add_bench(TerminalViewBench TerminalViewBench.cpp LIBS CorvaneUI PkgConfig::VTERM)
endif()

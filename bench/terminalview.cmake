if(TARGET CorvaneUI)
  # Reads the bare engine too, for the figure the view is measured against; types and reads the screen
  # through the X server for the key figure.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  find_package(X11 REQUIRED)
  corvane_add_bench(TerminalViewBench TerminalViewBench.cpp BenchKeys.cpp LIBS CorvaneUI PkgConfig::VTERM X11::X11
                    X11::Xtst)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(EditorViewBench EditorViewBench.cpp LIBS CorvaneUI PkgConfig::CMARK_GFM)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(MarkdownPreviewViewBench MarkdownPreviewViewBench.cpp LIBS CorvaneUI PkgConfig::CMARK_GFM)
endif()

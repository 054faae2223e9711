if(TARGET CorvaneUI)
  corvane_add_bench(PreviewBench PreviewBench.cpp LIBS CorvaneUI)
endif()

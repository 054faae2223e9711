if(TARGET CorvaneUI)
  corvane_add_bench(VisibilityBench VisibilityBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(RootViewBench RootViewBench.cpp LIBS CorvaneUI)
endif()

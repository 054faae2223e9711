if(TARGET CorvaneUI)
  corvane_add_bench(WindowModelBench WindowModelBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(ChangesModelBench ChangesModelBench.cpp LIBS CorvaneUI)
endif()

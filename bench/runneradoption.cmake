if(TARGET CorvaneUI)
  corvane_add_bench(RunnerAdoptionBench RunnerAdoptionBench.cpp LIBS CorvaneUI)
endif()

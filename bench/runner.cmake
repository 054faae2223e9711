if(TARGET CorvaneUI)
  corvane_add_bench(RunnerBench RunnerBench.cpp LIBS CorvaneUI)
endif()

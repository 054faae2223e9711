if(TARGET CorvaneUI)
  corvane_add_bench(UpdateCheckBench UpdateCheckBench.cpp LIBS CorvaneUI)
endif()

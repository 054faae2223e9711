if(TARGET CorvaneUI)
  corvane_add_bench(NewSessionBench NewSessionBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(SessionListBench SessionListBench.cpp LIBS CorvaneUI)
endif()

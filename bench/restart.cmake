if(TARGET CorvaneUI)
  corvane_add_bench(RestartBench RestartBench.cpp LIBS CorvaneUI)
endif()

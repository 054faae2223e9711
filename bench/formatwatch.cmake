if(TARGET CorvaneUI)
  corvane_add_bench(FormatWatchBench FormatWatchBench.cpp LIBS CorvaneUI)
endif()

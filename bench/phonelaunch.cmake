if(TARGET CorvaneUI)
  corvane_add_bench(PhoneLaunchBench PhoneLaunchBench.cpp LIBS CorvaneUI)
endif()

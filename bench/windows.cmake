if(TARGET CorvaneUI)
  corvane_add_bench(WindowsBench WindowsBench.cpp LIBS CorvaneUI)
endif()

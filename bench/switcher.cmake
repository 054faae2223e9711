if(TARGET CorvaneUI)
  corvane_add_bench(SwitcherBench SwitcherBench.cpp LIBS CorvaneUI)
endif()

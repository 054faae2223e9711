if(TARGET CorvaneUI)
  corvane_add_bench(MenuBench MenuBench.cpp LIBS CorvaneUI)
endif()

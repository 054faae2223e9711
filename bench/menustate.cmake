if(TARGET CorvaneUI)
  corvane_add_bench(MenuStateBench MenuStateBench.cpp LIBS CorvaneUI)
endif()

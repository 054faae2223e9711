if(TARGET CorvaneUI)
  corvane_add_bench(MachinesListBench MachinesListBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(MachinesModelBench MachinesModelBench.cpp LIBS CorvaneUI)
endif()

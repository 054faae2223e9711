if(TARGET CorvaneUI)
  corvane_add_bench(AddMachineBench AddMachineBench.cpp LIBS CorvaneUI)
endif()

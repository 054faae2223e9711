if(TARGET CorvaneUI)
  corvane_add_bench(FileOperationsBench FileOperationsBench.cpp LIBS CorvaneUI)
endif()

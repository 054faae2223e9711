if(TARGET CorvaneUI)
  corvane_add_bench(FileTreeBench FileTreeBench.cpp LIBS CorvaneUI)
endif()

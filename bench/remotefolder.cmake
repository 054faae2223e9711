if(TARGET CorvaneUI)
  corvane_add_bench(RemoteFolderBench RemoteFolderBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(FilePanelBench FilePanelBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(WorkspaceBench WorkspaceBench.cpp LIBS CorvaneUI)
endif()

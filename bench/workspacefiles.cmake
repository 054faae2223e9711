if(TARGET CorvaneUI)
  corvane_add_bench(WorkspaceFilesBench WorkspaceFilesBench.cpp LIBS CorvaneUI)
endif()

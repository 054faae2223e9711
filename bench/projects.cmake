if(TARGET CorvaneUI)
  corvane_add_bench(ProjectsBench ProjectsBench.cpp LIBS CorvaneUI)
endif()

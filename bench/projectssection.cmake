if(TARGET CorvaneUI)
  corvane_add_bench(ProjectsSectionBench ProjectsSectionBench.cpp LIBS CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(ShellsBench ShellsBench.cpp LIBS CorvaneUI)
endif()

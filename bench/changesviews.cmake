if(TARGET CorvaneUI)
  corvane_add_bench(ChangesViewsBench ChangesViewsBench.cpp LIBS CorvaneUI)
endif()

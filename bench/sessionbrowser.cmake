if(TARGET CorvaneUI)
  corvane_add_bench(SessionBrowserBench SessionBrowserBench.cpp LIBS CorvaneUI)
endif()

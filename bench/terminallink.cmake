if(TARGET CorvaneUI)
  corvane_add_bench(TerminalLinkBench TerminalLinkBench.cpp LIBS CorvaneUI)
endif()

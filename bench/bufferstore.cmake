if(TARGET CorvaneUI)
  corvane_add_bench(BufferStoreBench BufferStoreBench.cpp LIBS CorvaneUI)
endif()

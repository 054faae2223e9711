if(TARGET CorvaneUI)
  corvane_add_bench(EditorBufferBench EditorBufferBench.cpp LIBS CorvaneUI)
endif()

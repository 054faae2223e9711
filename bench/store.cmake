corvane_add_bench(StoreBench StoreBench.cpp LIBS CorvaneCore)

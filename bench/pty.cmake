corvane_add_bench(PtyBench PtyBench.cpp LIBS CorvaneCore)

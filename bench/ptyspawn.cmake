corvane_add_bench(PtySpawnBench PtySpawnBench.cpp LIBS CorvaneCore)

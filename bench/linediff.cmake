corvane_add_bench(LineDiffBench LineDiffBench.cpp LIBS CorvaneCore)

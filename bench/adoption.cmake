corvane_add_bench(AdoptionBench AdoptionBench.cpp LIBS CorvaneCore)

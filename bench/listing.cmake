corvane_add_bench(ListingBench ListingBench.cpp LIBS CorvaneCore)

corvane_add_bench(GraphBench GraphBench.cpp LIBS CorvaneProviders CorvaneCore)
# Without a database file it has StoreBench make one.
add_dependencies(GraphBench StoreBench)

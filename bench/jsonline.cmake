corvane_add_bench(JSONLineBench JSONLineBench.cpp LIBS CorvaneModel Qt6::Core)

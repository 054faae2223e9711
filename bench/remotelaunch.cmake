corvane_add_bench(RemoteLaunchBench RemoteLaunchBench.cpp LIBS CorvaneCore)
# The agent fixture the sessions run.
target_compile_definitions(RemoteLaunchBench PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

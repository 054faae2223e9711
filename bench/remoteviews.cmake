corvane_add_bench(RemoteViewsBench RemoteViewsBench.cpp LIBS CorvaneCore)
# The agent fixture the panes run.
target_compile_definitions(RemoteViewsBench PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

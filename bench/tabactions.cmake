if(TARGET CorvaneUI AND TARGET CorvaneProviders)
  corvane_add_bench(TabActionsBench TabActionsBench.cpp LIBS CorvaneProviders CorvaneUI)
endif()

if(TARGET CorvaneUI)
  corvane_add_bench(SettingsWindowBench SettingsWindowBench.cpp LIBS CorvaneUI)
endif()

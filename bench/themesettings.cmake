if(TARGET CorvaneUI)
  corvane_add_bench(ThemeSettingsBench ThemeSettingsBench.cpp LIBS CorvaneUI)
endif()

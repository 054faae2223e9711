if(TARGET CorvaneUI)
  corvane_add_bench(PhoneAnswersBench PhoneAnswersBench.cpp LIBS CorvaneUI)
endif()

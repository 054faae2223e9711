if(TARGET CorvaneUI)
  corvane_add_bench(PlanUsageBench PlanUsageBench.cpp LIBS CorvaneUI)
endif()

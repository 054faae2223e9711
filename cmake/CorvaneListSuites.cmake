# Run by CTest (see CorvaneTestSuites.cmake): writes `corvane_suites_file`, one add_test per suite of
# `corvane_executable`, from its --gtest_list_tests.
execute_process(COMMAND "${corvane_executable}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${corvane_executable} failed (${status}):\n${listing}${errors}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end in a dot, before an optional "# TypeParam = ..." comment.
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( |$)")
    continue()
  endif()
  set(suite ${CMAKE_MATCH_1})
  if(suite MATCHES "(^|/)DISABLED_")
    continue()
  endif()
  string(REPLACE "/" "_" report "${suite}")
  string(APPEND content
    "add_test([==[${suite}]==] [==[${corvane_executable}]==] [==[--gtest_filter=${suite}.*]==]"
    " [==[--gtest_output=xml:${corvane_results_dir}/${report}.xml]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
endforeach()
file(WRITE "${corvane_suites_file}" "${content}")

# One CTest test per GoogleTest suite of a test executable. Starting a sanitized test executable costs more than
# most of its tests (AddressSanitizer registers every global of a large binary), so a process per test spent most
# of a run starting up; a suite keeps related tests together and still runs apart from the others. The suites are
# listed when CTest starts, so a build that adds one needs no new configure. Each suite writes GoogleTest's XML
# report under `test-results/`, from which the test script names the slowest tests.
function(corvane_add_test_suites target)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(lister ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneListSuites.cmake)
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS \"$<TARGET_FILE:${target}>\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\")
    set(corvane_executable \"$<TARGET_FILE:${target}>\")
    set(corvane_suites_file \"${base}_suites.cmake\")
    set(corvane_results_dir \"${CMAKE_BINARY_DIR}/test-results\")
    include(\"${lister}\")
  endif()
  include(\"${base}_suites.cmake\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

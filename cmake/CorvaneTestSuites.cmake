# One CTest test per folder of a test executable's sources (`tests_dir`), named by its path under `tests/`, e.g.
# `CorvaneCore/Store`. Starting a sanitized test executable costs more than most suites (AddressSanitizer registers
# every global of a large binary and LeakSanitizer scans its memory at exit), so a process per suite spent half a
# run starting up; a folder keeps a subsystem's suites in one process, and the folders are small enough that the
# longest of them stays well under a parallel run's time. The tests are listed when CTest starts, so a build that
# adds a suite needs no new configure. Each folder writes GoogleTest's XML report under `test-results/`, from which
# the test script names the slowest tests.
# PLATFORM names the Qt platform the tests run on (offscreen unless given); LAUNCHER is a command that runs each
# folder's process (a virtual X server, for instance). FOLDER_SETTINGS gives test properties of single folders as
# triples of folder, property and value; an ENVIRONMENT value is one variable, added to the folder's environment.
function(corvane_add_test_suites target tests_dir)
  cmake_parse_arguments(ARG "" "PLATFORM" "LAUNCHER;FOLDER_SETTINGS" ${ARGN})
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  set(settings "")
  list(LENGTH ARG_FOLDER_SETTINGS count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 3)
      math(EXPR p "${i} + 1")
      math(EXPR v "${i} + 2")
      list(GET ARG_FOLDER_SETTINGS ${i} folder)
      list(GET ARG_FOLDER_SETTINGS ${p} property)
      list(GET ARG_FOLDER_SETTINGS ${v} value)
      list(APPEND settings "${folder}|${property}|${value}")
    endforeach()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(lister ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneListSuites.cmake)
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS \"$<TARGET_FILE:${target}>\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\"
     OR \"${lister}\" IS_NEWER_THAN \"${base}_suites.cmake\"
     OR \"${base}_include.cmake\" IS_NEWER_THAN \"${base}_suites.cmake\")
    set(corvane_executable \"$<TARGET_FILE:${target}>\")
    set(corvane_suites_file \"${base}_suites.cmake\")
    set(corvane_tests_dir \"${tests_dir}\")
    set(corvane_test_platform \"${ARG_PLATFORM}\")
    set(corvane_lsan_suppressions \"${CMAKE_SOURCE_DIR}/tests/lsan.supp\")
    set(corvane_test_launcher [==[${ARG_LAUNCHER}]==])
    set(corvane_folder_settings [==[${settings}]==])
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

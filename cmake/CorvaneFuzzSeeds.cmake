# The seeds of a fuzzer, listed in ${corvane_fuzz_seeds_dir}/<name>.seeds: each file of FILES is one seed, and each
# line of each file of LINES another (for the readers of one record a line). Globs are under the fixtures folder.
# The inputs that once crashed the fuzzer (fixtures/fuzz/<name>/, replayed by the unit tests) are seeds too.
# DICT names a libFuzzer dictionary in tests/fuzz. The fuzz build lists them for scripts/fuzz.sh,
# the test build for CorvaneFuzzReplayTests, which replays every seed through the same entry.
function(corvane_fuzz_seeds name)
  cmake_parse_arguments(ARG "" "DICT" "FILES;LINES" ${ARGN})
  set(listing "")
  if(ARG_DICT)
    string(APPEND listing "dict ${CMAKE_SOURCE_DIR}/tests/fuzz/${ARG_DICT}\n")
  endif()
  file(GLOB kept CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/fuzz/${name}/*)
  foreach(path IN LISTS kept)
    string(APPEND listing "files ${path}\n")
  endforeach()
  foreach(kind FILES LINES)
    string(TOLOWER ${kind} word)
    foreach(pattern IN LISTS ARG_${kind})
      file(GLOB_RECURSE paths CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/${pattern})
      if(NOT paths)
        message(FATAL_ERROR "${name}: no fixture matches ${pattern}")
      endif()
      foreach(path IN LISTS paths)
        string(APPEND listing "${word} ${path}\n")
      endforeach()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${corvane_fuzz_seeds_dir}/${name}.seeds CONTENT "${listing}")
endfunction()

# Lists the seeds of every target of tests/fuzz without making the targets: the calls of corvane_fuzz_seeds in
# their .cmake files, each on a line of its own.
function(corvane_list_fuzz_seeds)
  file(GLOB target_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cmake)
  foreach(target_file IN LISTS target_files)
    file(STRINGS ${target_file} calls REGEX "^corvane_fuzz_seeds\\(.*\\)$")
    foreach(call IN LISTS calls)
      cmake_language(EVAL CODE "${call}")
    endforeach()
  endforeach()
endfunction()

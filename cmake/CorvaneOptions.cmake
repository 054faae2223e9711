# Warnings and sanitizers shared by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(corvane_options INTERFACE QT_NO_KEYWORDS)

# lld links the large sanitized test executables in a third of the time the default linker takes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld CORVANE_HAVE_LLD)
if(CORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# g++ 12's basic-block SLP vectoriser places a vector it builds from a loop's values before their definitions
# where the loop runs through a coroutine's resumption (ChangesSection::ticking took a token of two registers
# the resumer had left and crashed): off in every build, so that what ships and what the tests run are compiled
# alike. tests/Toolchain holds the smallest program that shows it; the README gives the evidence.
set(CORVANE_CODEGEN_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND CORVANE_CODEGEN_OPTIONS -fno-tree-slp-vectorize)
endif()
add_compile_options(${CORVANE_CODEGEN_OPTIONS})

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitized test build is optimised lightly, as AddressSanitizer's guide advises: its programs are half
  # the size of unoptimised ones (links hold less, tests run faster), and -O1 compiles in three fifths of -O2's
  # processor time with the same findings reported. The sanitizers hide the code generators' faults at any
  # level; the walks of the shipped program catch those. Assertions stay on.
  set(CORVANE_SANITIZE_OPTIMIZATION -O1 CACHE STRING "Optimisation of the sanitized test build (-O0 to debug)")
  add_compile_options($<$<AND:$<CONFIG:Debug>,$<COMPILE_LANGUAGE:C,CXX>>:${CORVANE_SANITIZE_OPTIMIZATION}>)
  add_link_options(-fsanitize=address,undefined)
  # Line tables only: the sanitizers' reports keep file and line, and a batch compiles in about a tenth less
  # CPU and a sixth less memory than with full debug information (which a debugging session turns back on).
  option(CORVANE_FULL_DEBUG_INFO "Full debug information in the sanitized build" OFF)
  if(NOT CORVANE_FULL_DEBUG_INFO)
    add_compile_options($<$<AND:$<CONFIG:Debug>,$<COMPILE_LANGUAGE:C,CXX>>:-g1>)
  endif()
endif()

# Adds every source under `dir` (recursively, excluding subfolders listed in EXCLUDE) to `target`.
function(corvane_glob_sources target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  target_sources(${target} PRIVATE ${sources})
endfunction()

# Unity batches: a target's sources compiled several at a time in one unit, which parses what they share once and
# instantiates each template (coroutine frames, Qt containers) once instead of in every unit: parsing and
# instantiating Qt, QCoro and the standard library was most of every unit's cost. A batch takes sources in path
# order until about CORVANE_UNITY_BYTES of source; a folder joins the open batch only if the whole folder fits,
# so a large folder starts its own batches and small folders share one (a batch of a small folder cost nearly as
# much as a full one: the headers it parses and instantiates were most of it). Measured on the sanitized build,
# batches of 8 sources cost a quarter more CPU than batches of this size, and a batch of this size still compiles
# in about a minute and 1.6 GB. The generated units include the sources by their path below
# the source root (CMake's own unity files use absolute paths, which keep the compiler cache from serving another
# clone). Every source keeps its own anonymous namespace, so helpers in a target's sources need distinct names. (Precompiled
# headers were measured too: with g++ 12, loading a 170 MB image into every unit costs as much system time as
# they save in parsing.)
option(CORVANE_UNITY "Compile sources in unity batches" ON)
if(CORVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch every source is an included file, where g++ takes a class that holds a type of the source's
  # anonymous namespace for a header's class.
  target_compile_options(corvane_options INTERFACE -Wno-subobject-linkage)
endif()
set(CORVANE_UNITY_BYTES 150000 CACHE STRING "Bytes of source per unity batch")

function(corvane_unity target)
  if(NOT CORVANE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_BINARY_DIR}")
  set(relatives "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    list(APPEND relatives ${rel})
  endforeach()
  list(SORT relatives)
  foreach(rel IN LISTS relatives)
    file(SIZE ${CMAKE_SOURCE_DIR}/${rel} size)
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED folder_bytes_${key})
      set(folder_bytes_${key} 0)
    endif()
    math(EXPR folder_bytes_${key} "${folder_bytes_${key}} + ${size}")
  endforeach()
  set(generated "")
  set(content "")
  set(bytes 0)
  set(first "")
  set(current "")
  foreach(rel IN LISTS relatives)
    file(SIZE ${CMAKE_SOURCE_DIR}/${rel} size)
    get_filename_component(folder ${rel} DIRECTORY)
    math(EXPR after "${bytes} + ${size}")
    if(NOT folder STREQUAL current)
      # A folder joins the open batch only if all of it fits there.
      string(MAKE_C_IDENTIFIER "${folder}" key)
      math(EXPR after "${bytes} + ${folder_bytes_${key}}")
      set(current ${folder})
    endif()
    if(NOT content STREQUAL "" AND after GREATER CORVANE_UNITY_BYTES)
      corvane_unity_write_batch()
    endif()
    if(first STREQUAL "")
      set(first ${folder})
    endif()
    string(APPEND content "#include \"${rel}\"\n")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  if(NOT content STREQUAL "")
    corvane_unity_write_batch()
  endif()
  target_sources(${target} PRIVATE ${generated})
endfunction()

# Writes the batch gathered in corvane_unity's `content`, named after its folder.
macro(corvane_unity_write_batch)
  string(MAKE_C_IDENTIFIER "${first}" key)
  if(NOT DEFINED batches_${key})
    set(batches_${key} 0)
  endif()
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${key}_${batches_${key}}.cpp)
  math(EXPR batches_${key} "${batches_${key}} + 1")
  file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
  list(APPEND generated ${unit})
  set(content "")
  set(bytes 0)
  set(first "")
endmacro()

# Warnings and sanitizers shared by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(corvane_options INTERFACE QT_NO_KEYWORDS)

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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

# Precompiled headers: every unit of the project spends most of its compile time parsing Qt, QCoro and the standard
# library. Headers are named with angle brackets so that the generated prefix header is the same text in every clone
# (the compiler cache hashes it).
option(CORVANE_PCH "Precompile the headers every unit includes" ON)
set(CORVANE_PCH_QT
  <optional> <memory> <algorithm> <functional> <chrono> <variant> <vector> <string> <mutex> <utility> <limits>
  <QString> <QStringList> <QList> <QSet> <QHash> <QMap> <QByteArray> <QDateTime> <QObject> <QTimer>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QJsonValue> <QDir> <QFile> <QFileInfo> <QLoggingCategory>
  <QCoro/QCoroTask>)
set(CORVANE_PCH_WIRE <optional> <memory> <algorithm> <functional> <string> <string_view> <vector> <nlohmann/json.hpp>)

# corvane_precompile(target header...): the target's own prefix header (flags and definitions differ per target).
function(corvane_precompile target)
  if(NOT CORVANE_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER)
    # Lets the compiler cache see which precompiled header a unit used.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Unity batches: a target's sources compiled a few at a time in one unit, which parses and instantiates what they
# share once. The generated units include the sources by their path below the source root (CMake's own unity files
# use absolute paths, which would keep the compiler cache from serving another clone). Sources of one folder stay
# together; every source keeps its own anonymous namespace, so helpers in them need distinct names.
option(CORVANE_UNITY "Compile sources in unity batches" ON)
set(CORVANE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

function(corvane_unity target)
  if(NOT CORVANE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_BINARY_DIR}")
  set(groups "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND groups ${key})
    list(APPEND "members_${key}" ${rel})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(generated "")
  foreach(key IN LISTS groups)
    set(index 0)
    set(count 0)
    set(content "")
    list(LENGTH members_${key} total)
    foreach(rel IN LISTS members_${key})
      string(APPEND content "#include \"${rel}\"\n")
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR count "${count} + 1")
      math(EXPR total "${total} - 1")
      if(count EQUAL CORVANE_UNITY_BATCH OR total EQUAL 0)
        set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${key}_${index}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
        list(APPEND generated ${unit})
        math(EXPR index "${index} + 1")
        set(count 0)
        set(content "")
      endif()
    endforeach()
  endforeach()
  target_sources(${target} PRIVATE ${generated})
endfunction()

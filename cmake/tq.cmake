# Build helpers shared by every directory: one call per library, program and test.
#
#   tq_library(name [STATIC|MODULE] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
#   tq_program(name SOURCES ... [LINKS ...])
#   tq_test(name LABELS ... SOURCES ... [LINKS ...] [FIXTURES ...] [TIMEOUT s])
#
# Headers are included by their path from the source root
# ("foundation/ctqutils/tqcollection.h"), so every target sees the root.

function(tq_library name)
  cmake_parse_arguments(A "STATIC;MODULE" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  elseif(A_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
endfunction()

function(tq_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
endfunction()

# A test executable runs as one ctest entry; its main (testsupport) gives the
# process a fresh TQ_HOME and private ODBC ini files. SHARDS N splits a long
# executable into N entries (GoogleTest's sharding), so ctest runs the parts
# side by side; its tests must not share outside state across processes.
function(tq_test name)
  cmake_parse_arguments(A "" "TIMEOUT;SHARDS" "LABELS;SOURCES;LINKS;FIXTURES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINKS} tqtestmain)
  set(entries ${name})
  set(shard_env "")
  if(A_SHARDS AND A_SHARDS GREATER 1)
    set(entries "")
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      list(APPEND entries ${name}_${n}of${A_SHARDS})
    endforeach()
  endif()
  set(index 0)
  foreach(entry IN LISTS entries)
    add_test(NAME ${entry} COMMAND ${name})
    if(NOT entry STREQUAL name)
      set_tests_properties(${entry} PROPERTIES ENVIRONMENT_MODIFICATION
        "GTEST_TOTAL_SHARDS=set:${A_SHARDS};GTEST_SHARD_INDEX=set:${index}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(preload "")
  if(TQ_SANITIZE AND ("ui" IN_LIST A_LABELS OR "grid" IN_LIST A_LABELS))
    # Qt unloads its plugins at exit; preloaded they stay mapped, so a leak
    # inside one is reported under its name (and suppressed as third-party).
    set(plugins ${TQ_QT_PLUGIN_DIR}/platforms/libqoffscreen.so ${TQ_QT_PLUGIN_DIR}/imageformats/libqgif.so
        ${TQ_QT_PLUGIN_DIR}/imageformats/libqico.so ${TQ_QT_PLUGIN_DIR}/imageformats/libqjpeg.so)
    list(JOIN plugins ":" plugins)
    set(preload "LD_PRELOAD=${TQ_ASAN_LIB}:${TQ_UBSAN_LIB}:${plugins};")
  endif()
  set_tests_properties(${entries} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${preload}TQ_BUILD_DIR=${CMAKE_BINARY_DIR};TQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENVIRONMENT}")
  if(A_FIXTURES)
    set_tests_properties(${entries} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
endfunction()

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
# process a fresh TQ_HOME and private ODBC ini files.
function(tq_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LINKS;FIXTURES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINKS} tqtestmain)
  add_test(NAME ${name} COMMAND ${name})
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
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${preload}TQ_BUILD_DIR=${CMAKE_BINARY_DIR};TQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENVIRONMENT}")
  if(A_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
endfunction()

# Build helpers shared by every directory: one call per library, program and test.
#
#   tq_library(name [STATIC|MODULE] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
#   tq_program(name SOURCES ... [LINKS ...])
#   tq_test(name LABELS ... SOURCES ... [LINKS ...] [FIXTURES ...] [TIMEOUT s])
#
# Headers are included by their path from the source root
# ("foundation/ctqutils/tqcollection.h"), so every target sees the root.

# `cmake --install` puts what a machine runs under the prefix: programs in
# bin/, shared libraries and modules in lib/ (the programs find them through
# their run path $ORIGIN/../lib). Tests, benchmarks, fuzz targets, screenshot
# companions and what only tests link are left in the build tree.
function(tq_installable out name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(dir MATCHES "/(tests|bench|fuzz|testsupport)(/|$)" OR name MATCHES "-screenshots$" OR name MATCHES "test")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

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
  tq_installable(installable ${name})
  if(installable AND NOT kind STREQUAL "STATIC")
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  endif()
endfunction()

function(tq_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  tq_installable(installable ${name})
  if(installable)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()
  # The sanitized suite never runs the screenshot companions (scripts/screenshots
  # takes them from the plain tree); they stay buildable by name.
  if(TQ_SANITIZE AND name MATCHES "-screenshots$")
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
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
  # The code under test keeps the build's optimisation; the test code itself
  # is compiled without (GoogleTest's expanded assertions make up half of the
  # tree's compile time at -O2 and gain nothing from it at run time).
  target_compile_options(${name} PRIVATE -O0)
  # In the sanitized tree the test code keeps AddressSanitizer but not the
  # undefined-behaviour checks, which doubled the compile of every test
  # source at -O0; the code under test (libraries and programs) keeps both.
  if(TQ_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  # Its sources are compiled in batches of six: each test source spends more
  # time on GoogleTest's and the tree's headers than on its own code, so a
  # batch compiles in about the time of two sources. A source that reuses
  # another's file-local names is marked SKIP_UNITY_BUILD_INCLUSION beside
  # its program and compiled on its own; the batches are made once the
  # directory has said so (tq_test_batches).
  if(TQ_UNITY_TESTS)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tq_test_batches [[${name}]])")
  endif()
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

# The batches of a test program's sources. CMake's own unity build names each
# source by its absolute path inside the batch, so a clone of the tree in
# another folder would compile every batch anew; these batches name their
# sources from the source root (which every test target has on its include
# path), so the compiler cache finds a batch compiled in any clone. Sources
# marked SKIP_UNITY_BUILD_INCLUSION are compiled alone; the target's
# UNITY_BUILD_CODE_BEFORE_INCLUDE goes before each source, as in CMake's.
function(tq_test_batches name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(before ${name} UNITY_BUILD_CODE_BEFORE_INCLUDE)
  if(NOT before)
    set(before "")
  endif()
  set(batched "")
  set(batch "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    if(rel MATCHES "^\\.\\.")
      continue()  # generated outside the source tree: compiled on its own
    endif()
    string(APPEND batch "${before}\n#include \"${rel}\"\n")
    list(APPEND batched ${src})
    math(EXPR count "${count} + 1")
    if(count EQUAL 6)
      tq_write_test_batch(${name} ${index} "${batch}")
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    tq_write_test_batch(${name} ${index} "${batch}")
  endif()
  if(batched)
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endfunction()

function(tq_write_test_batch name index content)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${index}.cpp)
  # Written only when it changes, so a new configure recompiles nothing.
  file(CONFIGURE OUTPUT ${file} CONTENT "/* test sources compiled together (tq_test_batches) */\n${content}" @ONLY)
  target_sources(${name} PRIVATE ${file})
endfunction()

# A libFuzzer target built with clang beside the g++ tree, from its own source
# and the SOURCES it needs (compiled into it, so it needs none of the tree's
# libraries), with a ctest smoke run of RUNS inputs over its seeds/ directory.
# Only where clang++ and its fuzzer run time are present; elsewhere nothing.
function(tq_clang_fuzzer name)
  cmake_parse_arguments(A "" "RUNS" "LABELS;SOURCES;DEPENDS;LIBS" ${ARGN})
  if(NOT DEFINED TQ_CLANG_FUZZER_OK)
    find_program(TQ_CLANGXX NAMES clang++ clang++-14)
    set(ok FALSE)
    if(TQ_CLANGXX)
      file(WRITE ${CMAKE_BINARY_DIR}/fuzzer-probe.cpp
        "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
      execute_process(COMMAND ${TQ_CLANGXX} -fsanitize=fuzzer ${CMAKE_BINARY_DIR}/fuzzer-probe.cpp
        -o ${CMAKE_BINARY_DIR}/fuzzer-probe RESULT_VARIABLE probe_failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT probe_failed)
        set(ok TRUE)
      endif()
    endif()
    if(NOT ok)
      message(STATUS "clang++ with a libFuzzer run time not found: clang fuzz targets are not built")
    endif()
    set(TQ_CLANG_FUZZER_OK ${ok} CACHE INTERNAL "clang++ can build libFuzzer targets")
  endif()
  if(NOT TQ_CLANG_FUZZER_OK)
    return()
  endif()
  # They carry their own sanitizers: the plain build's suite runs them, the
  # sanitized build would only compile them a second time.
  if(TQ_SANITIZE)
    return()
  endif()
  # Each source is compiled on its own, through ccache, into an object that
  # every fuzz target of the directory shares; one clang line over all the
  # sources would be compiled again in every tree and for every target.
  set(debug -g)
  if(TQ_DEBUG_INFO STREQUAL "lines")
    set(debug -gline-tables-only)
  endif()
  set(flags -std=c++20 ${debug} -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  set(objects "")
  foreach(src ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${A_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/clang-objects/${id}.o)
    get_directory_property(made TQ_CLANG_OBJECTS)
    if(NOT obj IN_LIST made)
      add_custom_command(OUTPUT ${obj}
        COMMAND ${TQ_CCACHE_LAUNCHER} ${TQ_CLANGXX} ${flags} -I${PROJECT_SOURCE_DIR} -MD -MF ${obj}.d
          -c ${src} -o ${obj}
        DEPENDS ${src}
        DEPFILE ${obj}.d
        COMMENT "Compiling ${rel} with clang for the fuzz targets")
      set_property(DIRECTORY APPEND PROPERTY TQ_CLANG_OBJECTS ${obj})
    endif()
    list(APPEND objects ${obj})
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/bin/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${TQ_CLANGXX} ${flags} ${objects} ${A_LIBS} -o ${out}
    DEPENDS ${objects} ${A_DEPENDS}
    COMMENT "Linking fuzz target ${name} with clang")
  add_custom_target(${name} ALL DEPENDS ${out})
  # The fuzz directory's list names it, with its seeds, for scripts/run-fuzz.
  set_property(GLOBAL APPEND PROPERTY TQ_CLANG_FUZZERS ${name})
  set_property(GLOBAL PROPERTY TQ_FUZZ_SEEDS_${name} ${CMAKE_CURRENT_SOURCE_DIR}/seeds)
  # New inputs go to the first corpus directory, in the build tree.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}_smoke
    COMMAND ${out} -runs=${A_RUNS} -seed=1 -max_len=2048 ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/seeds)
  set_tests_properties(${name}_smoke PROPERTIES LABELS "${A_LABELS};fuzz" TIMEOUT 300)
endfunction()

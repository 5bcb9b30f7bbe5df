# Helpers shared by every component's CMakeLists.txt.
include(GoogleTest)

add_custom_target(concurrency_tests)

# Every component, its folder and the components it links, for the include
# check.
function(quarvel_record_component name)
  set(deps)
  foreach(d ${ARGN})
    if(d MATCHES "^quarvel_(.*)$")
      list(APPEND deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QUARVEL_COMPONENTS ${name})
  set_property(GLOBAL PROPERTY QUARVEL_DEPS_${name} "${deps}")
  set_property(GLOBAL PROPERTY QUARVEL_DIR_${name} "${dir}")
  # A component with sources compiles them in batches.
  if(TARGET quarvel_${name})
    get_target_property(type quarvel_${name} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      quarvel_library_build(quarvel_${name})
    endif()
  endif()
endfunction()

# A test program's sources may include what the program links.
function(quarvel_record_test_sources)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(deps)
  foreach(d ${A_DEPS})
    if(d MATCHES "^quarvel_(.*)$")
      list(APPEND deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  string(REPLACE ";" " " deps "${deps}")
  foreach(src ${A_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    set_property(GLOBAL APPEND_STRING PROPERTY QUARVEL_TEST_SOURCES "${rel}: ${deps}\n")
  endforeach()
endfunction()

# Fails the build when a component includes a header of a component it does
# not link (directly or through what it links).
function(quarvel_include_check)
  get_property(components GLOBAL PROPERTY QUARVEL_COMPONENTS)
  set(table "")
  foreach(c ${components})
    get_property(deps GLOBAL PROPERTY QUARVEL_DEPS_${c})
    get_property(dir GLOBAL PROPERTY QUARVEL_DIR_${c})
    string(REPLACE ";" " " deps "${deps}")
    string(APPEND table "${c} ${dir}: ${deps}\n")
  endforeach()
  set(table_file ${PROJECT_BINARY_DIR}/component_deps.txt)
  file(WRITE ${table_file} "${table}")
  get_property(tests GLOBAL PROPERTY QUARVEL_TEST_SOURCES)
  set(tests_file ${PROJECT_BINARY_DIR}/test_source_deps.txt)
  file(WRITE ${tests_file} "${tests}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/server/*.h ${PROJECT_SOURCE_DIR}/server/*.cpp
       ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/platform/*.cpp)
  set(stamp ${PROJECT_BINARY_DIR}/include_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table_file} -DTESTS=${tests_file} -DROOT=${PROJECT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${sources} ${table_file} ${tests_file} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking that every component includes only what it links")
  add_custom_target(include_check ALL DEPENDS ${stamp})
endfunction()

# quarvel_library(<name> SOURCES ... [DEPS ...])
# A static library `quarvel_<name>` whose headers are included as
# "<component>/<file>.h" from the server/ folder.
function(quarvel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quarvel_${name} STATIC ${A_SOURCES})
  target_include_directories(quarvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarvel_${name} PUBLIC ${A_DEPS})
  quarvel_record_component(${name} ${A_DEPS})
endfunction()

# quarvel_batches(<target> <size>)
# Compiles a target's C++ sources in batches of <size>, in the order given.
# CMake's own unity build includes each source by its absolute path, which
# puts the checkout's path into every batch and into __FILE__ (every GoogleTest
# assertion), so a clone at another path would miss the compiler cache. These
# batches include their sources relative to the batch file instead. They are
# written once the source folder's CMakeLists.txt is read, so that source
# properties set after the target count: a source with options, definitions
# or include folders of its own, one marked SKIP_UNITY_BUILD_INCLUSION, and a
# generated one are compiled alone.
function(quarvel_batches target size)
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]]
                   CALL quarvel_write_batches [[${target}]] [[${size}]])")
endfunction()

function(quarvel_write_batches target size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  get_target_property(bin_dir ${target} BINARY_DIR)
  set(batch_dir ${bin_dir}/batches/${target})
  set(batchable)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$" OR src MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${src_dir})
    set(alone FALSE)
    foreach(prop SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
                 COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${prop})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND batchable ${abs})
    endif()
  endforeach()
  list(LENGTH batchable total)
  if(total EQUAL 0)
    return()
  endif()
  # As few batches as <size> allows, of even sizes: a last batch of one or
  # two sources would parse every header again for little code.
  math(EXPR nbatches "(${total} + ${size} - 1) / ${size}")
  math(EXPR per "${total} / ${nbatches}")
  math(EXPR extra "${total} % ${nbatches}")
  set(text "")
  set(members)
  set(count 0)
  set(index 0)
  set(batches)
  set(members_all)
  set(want ${per})
  if(extra GREATER 0)
    math(EXPR want "${per} + 1")
  endif()
  foreach(abs IN LISTS batchable)
    file(RELATIVE_PATH rel ${batch_dir} ${abs})
    string(APPEND text "#include \"${rel}\"\n")
    list(APPEND members ${abs})
    math(EXPR count "${count} + 1")
    if(count EQUAL want)
      quarvel_write_batch()
      set(want ${per})
      if(index LESS extra)
        math(EXPR want "${per} + 1")
      endif()
    endif()
  endforeach()
  set_source_files_properties(${members_all} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Part of quarvel_write_batches: writes the batch it has gathered (only when
# it changed, so that a new configure rebuilds nothing).
macro(quarvel_write_batch)
  set(file ${batch_dir}/batch_${index}.cxx)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
  list(APPEND batches ${file})
  list(APPEND members_all ${members})
  set(text "")
  set(members)
  set(count 0)
  math(EXPR index "${index} + 1")
endmacro()

# Most of a cold build goes into test sources, each of which parses and
# generates code for GoogleTest, Asio, Beast and our records again; compiled in
# batches they share that work (a quarter of the compile time for a program of
# ten test files). Helpers in a test file's anonymous namespace then share a
# batch with other files' helpers, so their names must differ within a
# program: helpers that are the same live in a test header of their component.
option(QUARVEL_UNITY_TESTS "Compile each test program's own sources in batches" ON)
set(QUARVEL_TEST_BATCH 16 CACHE STRING "Sources of a test program compiled together")
function(quarvel_test_build target)
  if(QUARVEL_UNITY_TESTS)
    quarvel_batches(${target} ${QUARVEL_TEST_BATCH})
  endif()
endfunction()

# A library's sources share their headers the same way; compiled in batches
# they parse Asio, Beast and our records once per batch instead of per file.
# Sixteen rather than eight a batch parse them half as often; the heaviest
# batch still takes a small part of a two-core build, so both cores stay busy
# to its end.
option(QUARVEL_UNITY_LIBS "Compile each library's sources in batches" ON)
set(QUARVEL_LIB_BATCH 16 CACHE STRING "Sources of a library compiled together")
function(quarvel_library_build target)
  if(QUARVEL_UNITY_LIBS)
    quarvel_batches(${target} ${QUARVEL_LIB_BATCH})
    # g++ exempts a source's own anonymous types from this warning only when
    # the source is compiled on its own, not when a batch includes it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# quarvel_test(<name> SOURCES ... [DEPS ...] [CONCURRENCY])
# A GoogleTest program registered with CTest. CONCURRENCY tests are also
# built and run under ThreadSanitizer by scripts/test.
function(quarvel_test name)
  cmake_parse_arguments(A "CONCURRENCY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  quarvel_test_build(${name})
  quarvel_record_test_sources(SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  set(labels unit)
  if(A_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(concurrency_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}")
endfunction()

# quarvel_bench(<name> SOURCES ... [DEPS ...])
# Every benchmark program is also part of the target `benchmarks`.
function(quarvel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()

# quarvel_interface(<name> [DEPS ...])
# A header-only component `quarvel_<name>`: interfaces and records with no
# sources of their own yet.
function(quarvel_interface name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_library(quarvel_${name} INTERFACE)
  target_include_directories(quarvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarvel_${name} INTERFACE ${A_DEPS})
  quarvel_record_component(${name} ${A_DEPS})
endfunction()

# QUARVEL_OPT_LEVEL trades optimisation for compile time in the test builds:
# at -O1 g++ spends about a quarter less time than at -O2 on our Beast and
# coroutine code, for the same checks (ThreadSanitizer's own documentation
# suggests -O1 too, and its build takes it unless told otherwise). Options
# given here come after the build type's -O2 and win. At -O1 g++ warns of
# members of a moved std::optional as maybe uninitialized where they are not;
# the -O2 builds keep that warning.
set(QUARVEL_OPT_LEVEL "" CACHE STRING "Optimisation level of every target (empty: the build type's)")
set(quarvel_opt_level "${QUARVEL_OPT_LEVEL}")
if(quarvel_opt_level STREQUAL "" AND QUARVEL_TSAN)
  set(quarvel_opt_level 1)
endif()
if(NOT quarvel_opt_level STREQUAL "")
  add_compile_options(-O${quarvel_opt_level})
  if(quarvel_opt_level STREQUAL "1")
    add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  endif()
endif()

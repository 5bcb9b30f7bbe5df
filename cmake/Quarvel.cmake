# Helpers shared by every component's CMakeLists.txt.
include(GoogleTest)

add_custom_target(concurrency_tests)

# quarvel_library(<name> SOURCES ... [DEPS ...])
# A static library `quarvel_<name>` whose headers are included as
# "<component>/<file>.h" from the server/ folder.
function(quarvel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quarvel_${name} STATIC ${A_SOURCES})
  target_include_directories(quarvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarvel_${name} PUBLIC ${A_DEPS})
endfunction()

# quarvel_test(<name> SOURCES ... [DEPS ...] [CONCURRENCY])
# A GoogleTest program registered with CTest. CONCURRENCY tests are also
# built and run under ThreadSanitizer by scripts/test.
function(quarvel_test name)
  cmake_parse_arguments(A "CONCURRENCY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(A_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(concurrency_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}")
endfunction()

# quarvel_bench(<name> SOURCES ... [DEPS ...])
function(quarvel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# quarvel_interface(<name> [DEPS ...])
# A header-only component `quarvel_<name>`: interfaces and records with no
# sources of their own yet.
function(quarvel_interface name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_library(quarvel_${name} INTERFACE)
  target_include_directories(quarvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarvel_${name} INTERFACE ${A_DEPS})
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# Small helpers shared by every folder of the tree.

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt,
# in name order.
function(velorin_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velorin_library(NAME <target> [SOURCES_DIR <dir>] [LIBS ...] [PKG ...])
# A static library from every .cpp below SOURCES_DIR (default: the current folder),
# with the project root on the include path. PKG names pkg-config modules.
function(velorin_library)
  cmake_parse_arguments(ARG "" "NAME;SOURCES_DIR" "LIBS;PKG" ${ARGN})
  if(NOT ARG_SOURCES_DIR)
    set(ARG_SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*.cpp ${ARG_SOURCES_DIR}/*.c)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${ARG_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${ARG_NAME} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} ${scope} Threads::Threads ${ARG_LIBS})
  foreach(pkg ${ARG_PKG})
    string(MAKE_C_IDENTIFIER ${pkg} id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${ARG_NAME} ${scope} PkgConfig::${id})
  endforeach()
endfunction()

# velorin_test(NAME <target> [REAL_TIME] [LIBS ...] [LABELS ...] [SOURCES ...] [ENVIRONMENT ...])
# REAL_TIME marks tests that measure clocks and rates: they never run at the same
# time as each other.
# One GoogleTest executable from every *.cpp of the current folder (or SOURCES), each
# test case registered with CTest. Tests labelled "concurrency" are also built and
# run under ThreadSanitizer; in a ThreadSanitizer build only those are built.
# Likewise tests labelled "asan" (decoders of outside input) run again under
# AddressSanitizer; a fuzzing build without VELORIN_ASAN builds no tests.
function(velorin_test)
  cmake_parse_arguments(ARG "REAL_TIME" "NAME;TIMEOUT" "LIBS;LABELS;SOURCES;ENVIRONMENT" ${ARGN})
  if(VELORIN_TSAN AND NOT "concurrency" IN_LIST ARG_LABELS)
    return()
  endif()
  if(VELORIN_ASAN AND NOT "asan" IN_LIST ARG_LABELS)
    return()
  endif()
  if(VELORIN_FUZZ AND NOT VELORIN_ASAN)
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${ARG_NAME} PRIVATE
    VELORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELORIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Listing the tests of a sanitizer build on a busy two-core machine can take
  # longer than the default five seconds.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
  # The environment is a list, which the discovery script would split into
  # separate properties: a second include file, read after the discovered
  # tests exist, sets it whole on each of them.
  set(env "VELORIN_RESOURCES=${CMAKE_BINARY_DIR}/resources" "VELORIN_LAN_INTERFACE=lo" ${ARG_ENVIRONMENT})
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_environment.cmake)
  file(WRITE ${env_file}
    "foreach(test_name IN LISTS ${ARG_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${test_name}\" PROPERTIES ENVIRONMENT [==[${env}]==])\n")
  if(ARG_REAL_TIME)
    file(APPEND ${env_file} "  set_tests_properties(\"\${test_name}\" PROPERTIES RESOURCE_LOCK real_time)\n")
  endif()
  file(APPEND ${env_file} "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  set_property(GLOBAL APPEND PROPERTY VELORIN_TEST_TARGETS ${ARG_NAME})
endfunction()

# velorin_benchmark(NAME <target> [LIBS ...] [SOURCES ...])
function(velorin_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# velorin_fuzzer(NAME <target> [LIBS ...] [SOURCES ...])
# A libFuzzer program, built only in a VELORIN_FUZZ (clang) build.
function(velorin_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;SOURCES" ${ARGN})
  if(NOT VELORIN_FUZZ)
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VELORIN_FUZZ_TARGETS ${ARG_NAME})
endfunction()

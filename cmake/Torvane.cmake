# Shared build settings and the helpers every folder uses.

add_library(torvane_options INTERFACE)
target_include_directories(torvane_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(torvane_options INTERFACE -Wall -Wextra)
if(TORVANE_WERROR)
  target_compile_options(torvane_options INTERFACE -Werror)
endif()
if(TORVANE_SANITIZE)
  target_compile_options(torvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(torvane_options INTERFACE -fsanitize=address,undefined)
  target_sources(torvane_options INTERFACE ${PROJECT_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
endif()
# A separate configuration for the threaded driver tests (scripts/tsan). The
# vector kernels' per-processor clones are chosen while the program is loaded,
# before ThreadSanitizer runs, so the numerics library stays uninstrumented.
if(TORVANE_TSAN)
  target_compile_options(torvane_options INTERFACE
    $<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,torvane_numerics>>:-fsanitize=thread>
    -fno-omit-frame-pointer)
  target_link_options(torvane_options INTERFACE -fsanitize=thread)
endif()
if(TORVANE_FUZZ)
  # Every library is instrumented for libFuzzer's coverage; only the fuzz
  # programs link the fuzzer itself (fuzz/CMakeLists.txt).
  target_compile_options(torvane_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(torvane_options INTERFACE -fsanitize=address,undefined)
  target_sources(torvane_options INTERFACE ${PROJECT_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
endif()

# torvane_library(NAME <target> [DEPS <targets...>] [SOURCES_DIRS <dirs...>])
# One static library per subsystem folder; every .cpp directly in the folder
# (and in the optional extra folders) belongs to it.
function(torvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCE_DIRS;PUBLIC_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    file(GLOB extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${extra})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC torvane_options ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  else()
    # A folder whose modules are not written yet.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE torvane_options ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVANE_ALL_LIBRARIES ${name})
endfunction()

# torvane_tests(NAME <target> DEPS <libs...>)
# One test executable per tests/ folder: every *_test.cpp in it.
function(torvane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Shared build settings and the helpers every folder uses.

add_library(torvane_options INTERFACE)
target_include_directories(torvane_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(torvane_options INTERFACE -Wall -Wextra)
if(TORVANE_WERROR)
  target_compile_options(torvane_options INTERFACE -Werror)
endif()
if(TORVANE_SANITIZE)
  # The program's code carries both sanitizers. The test and benchmark
  # sources (targets with TORVANE_TEST_CODE set) carry AddressSanitizer
  # only: they are most of the build's compile work, and UndefinedBehavior-
  # Sanitizer's checks in the test framework's inline code nearly double
  # their compile time. (An inline function of a project header that a test
  # also expands may be linked in the test's copy, without those checks.)
  target_compile_options(torvane_options INTERFACE
    -fsanitize=address
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TORVANE_TEST_CODE>>>:-fsanitize=undefined;-fno-sanitize-recover=undefined>"
    -fno-omit-frame-pointer)
  # The test and benchmark sources carry line tables only (-g1): a report
  # still names every frame's file and line, without the test framework's
  # types and the locals, which took an eighth of their compile time and a
  # third of their objects' size (the links read and compress less).
  target_compile_options(torvane_options INTERFACE "$<$<BOOL:$<TARGET_PROPERTY:TORVANE_TEST_CODE>>:-g1>")
  # The checked test build links some two hundred programs of about 100 MB
  # each: position-dependent executables carry no relocation table for the
  # sanitizers' global descriptors, and compressed debug sections keep file
  # and line in reports. Together they take a third off every program.
  target_link_options(torvane_options INTERFACE -fsanitize=address,undefined -no-pie
                      -Wl,--compress-debug-sections=zlib)
  target_sources(torvane_options INTERFACE ${PROJECT_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
endif()
# The checked test build spends most of its test time in the libraries'
# arithmetic (the board model, the simulators, the filters): compiled with a
# light optimisation, the simulated rig's runs take a fraction of the
# processor time, with the same sanitizers, debug information and frame
# pointers. The test sources themselves stay unoptimised: the test framework's
# code would take twice the compile time for no gain.
set(TORVANE_LIBRARY_OPT "-O1;$<$<CXX_COMPILER_ID:GNU>:-Wno-format-truncation>" CACHE STRING
    "Optimisation of the libraries in the checked build (empty: the build type's own)")
# torvane_optimise(<target>): gives a library of the checked build that light
# optimisation.
# Without GCC's tracking of variable assignments through the optimiser
# (-fno-var-tracking-assignments) a library compiles in about a tenth less
# time, the large ones (the board model, the file layer) in a third less;
# reports keep their files and lines, and a debugger shows fewer of an
# optimised function's locals.
function(torvane_optimise target)
  if(TORVANE_SANITIZE AND TORVANE_LIBRARY_OPT)
    target_compile_options(${target} PRIVATE ${TORVANE_LIBRARY_OPT}
                           $<$<CXX_COMPILER_ID:GNU>:-fno-var-tracking-assignments>)
  endif()
endfunction()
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
    torvane_optimise(${name})
  else()
    # A folder whose modules are not written yet.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE torvane_options ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVANE_ALL_LIBRARIES ${name})
endfunction()

# torvane_built_path(<target> <MACRO> <path>)
# Gives the target's sources the path of a file the build makes (the board
# simulator a test loads, a program it starts) as the C string MACRO. The
# path is compiled into one generated source of the target, and the compile
# lines name only the macro: they stay the same in every clone of the
# project, so the compiler cache hits for the same sources in another folder.
function(torvane_built_path target macro path)
  get_target_property(paths ${target} TORVANE_BUILT_PATHS)
  if(NOT paths)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_built_paths.cpp)
    set(table "$<JOIN:$<GENEX_EVAL:$<TARGET_PROPERTY:${target},TORVANE_BUILT_PATHS>>,,\n    >")
    file(GENERATE OUTPUT ${source} CONTENT "// Made by the build: where the files this program uses lie.
#include <cstring>

const TorvaneBuiltPathText& TorvaneBuiltPath(const char* name) {
  static const struct {
    const char* name;
    TorvaneBuiltPathText path;
  } paths[] = {
    ${table}};
  static const TorvaneBuiltPathText none = {};
  for (const auto& p : paths)
    if (std::strcmp(p.name, name) == 0) return p.path;
  return none;
}
")
    target_sources(${target} PRIVATE ${source})
    target_compile_options(${target} PRIVATE "SHELL:-include cmake/BuiltPaths.h")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY TORVANE_BUILT_PATHS "{\"${macro}\", \"${path}\"}")
  target_compile_definitions(${target} PRIVATE "${macro}=TorvaneBuiltPath(\"${macro}\")")
endfunction()

# The order in which every test program runs its tests: shuffled, with a
# fixed seed so that a run is repeated exactly. Another seed shows whether
# the tests still pass in another order.
set(TORVANE_TEST_SEED 33 CACHE STRING "Seed of the shuffled test order (--gtest_random_seed)")

# How many test sources one compiler run takes (torvane_tests); 1 compiles
# each alone.
set(TORVANE_TEST_BATCH 16 CACHE STRING "Test sources compiled together in one compiler run")

# torvane_test_batches(<target> <out-var> <batch-size> <sources...>)
# Every test source reads the test framework's and the project's headers
# and emits the same inline code again: compiled in batches of several
# sources to one compiler run, a program takes about a third of the
# processor time. Writes the batch files (sources in name order) and sets
# <out-var> to them. They name the sources relative to the project, so that
# they are the same in every clone (the compiler cache hits there too).
# The sources of a batch share one translation unit: two of them must not
# define the same name in their unnamed namespaces.
function(torvane_test_batches target out batch_size)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources total)
  set(batches)
  set(content "")
  set(count 0)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR rest "${count} % ${batch_size}")
    if(rest EQUAL 0 OR count EQUAL total)
      list(LENGTH batches index)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Made by the build: test sources compiled together.\n${content}")
      list(APPEND batches ${batch})
      set(content "")
    endif()
  endforeach()
  # A fixture in an unnamed namespace of an included source is not taken
  # for one a header would share between files.
  set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# torvane_tests(NAME <target> DEPS <libs...> [BATCH <n>] [OWN_PROCESS <filters...>])
# One test executable per tests/ folder: every *_test.cpp in it, compiled in
# batches (see torvane_test_batches; BATCH makes a folder's batches smaller,
# where its sources share fixture names in their unnamed namespaces). CTest runs
# the whole program in one process, in shuffled order, so every test must
# pass whatever ran before it. Apart from it run, each in a process of its
# own: the death tests (suites named *DeathTest) and every OWN_PROCESS
# filter (a test or Suite.* that forks and kills a child, or runs the
# program itself as a child; NAME=Suite.*:Other.* runs several suites in one
# process named NAME, when they share what they set up once).
function(torvane_tests name)
  cmake_parse_arguments(ARG "" "BATCH" "DEPS;OWN_PROCESS" ${ARGN})
  set(batch_size ${TORVANE_TEST_BATCH})
  if(ARG_BATCH AND TORVANE_TEST_BATCH GREATER ARG_BATCH)
    set(batch_size ${ARG_BATCH})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  if(batch_size GREATER 1)
    torvane_test_batches(${name} batches ${batch_size} ${sources})
    set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
    add_executable(${name} ${batches} ${sources})
  else()
    add_executable(${name} ${sources})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES TORVANE_TEST_CODE ON)

  set(order --gtest_shuffle --gtest_random_seed=${TORVANE_TEST_SEED})
  set(apart "*DeathTest.*")
  set(processes)
  foreach(filter IN LISTS ARG_OWN_PROCESS)
    if(filter MATCHES "^([A-Za-z0-9_]+)=(.+)$")
      # NAME=filter: several suites in one process of that name
      set(label ${CMAKE_MATCH_1})
      set(filter ${CMAKE_MATCH_2})
    else()
      string(REGEX REPLACE "\\.\\*$" "" label "${filter}")
    endif()
    add_test(NAME ${name}.${label} COMMAND ${name} --gtest_filter=${filter} ${order})
    list(APPEND processes ${name}.${label})
    string(APPEND apart ":${filter}")
  endforeach()
  # Every program has the process, so that a program's first death test
  # runs without CMake being run again (without one it runs no test).
  add_test(NAME ${name}.DeathTests COMMAND ${name} --gtest_filter=*DeathTest.* ${order})
  list(APPEND processes ${name}.DeathTests)
  add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${apart} ${order})
  set_tests_properties(${name} ${processes} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 1200)
  # A fresh clone has no times of an earlier run, and CTest would start the
  # tests in the order they are listed: the processes set apart (the long
  # calibration and program runs among them) start first, so that on few
  # cores the short tests fill in beside them instead of a long run ending
  # the suite alone.
  list(REMOVE_ITEM processes ${name}.DeathTests)
  if(processes)
    set_tests_properties(${processes} PROPERTIES COST 100)
  endif()
endfunction()

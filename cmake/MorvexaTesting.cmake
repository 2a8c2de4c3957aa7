include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/MorvexaUnity.cmake)
find_program(MORVEXA_ENV_PROGRAM env REQUIRED)

# morvexa_add_test(<target> SOURCES ... [LIBS ...] [LABEL unit|gui|gl] [LOCK name] [ENV VAR=value ...]
#                  [WHOLE_SHARDS n] [WHOLE_EXCLUDE pattern])
# LOCK: a CTest RESOURCE_LOCK shared by every test of the executable (fixed ports).
# Builds one GoogleTest executable and registers each of its tests with CTest,
# and the whole program once more as WholeProgram.<target>: all its tests one
# after the other in one process, where a thread or a global that one test
# leaves behind meets the tests after it. WHOLE_SHARDS splits that run into n
# processes (WholeProgram.<target>.<k>, each every n-th test, in order) for a
# program too long to run serially beside the rest; 0 leaves it out (a
# program of one test). WHOLE_EXCLUDE: a gtest pattern those runs leave out
# (a test that runs long on its own). The whole runs carry the label "whole":
# they about double the test phase, so scripts/test runs them only when asked
# (--whole).
# Every test gets its own scratch HOME/XDG folders so nothing touches the
# developer's real profile; gui tests run on the offscreen platform, gl tests
# need the X server that scripts/test provides.
# The address sanitizer's options for the tests of an ASan build. Leak checks
# are off by default (threads that run to the program's end, the toolkit's
# caches); -DMORVEXA_ASAN_OPTIONS=detect_leaks=1:... turns them on, with the
# suppressions of tests/sanitizers/lsan.supp for leaks inside other libraries.
set(MORVEXA_ASAN_OPTIONS "detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=1"
    CACHE STRING "ASAN_OPTIONS of the tests in an AddressSanitizer build")

# How many times longer the tests' waits for threads of the program may be
# (tests/support/TestWaits.h) in a sanitizer build, whose checked threads run
# several times slower; ctest's bound on each test grows by the same factor,
# so a test that waits as long as its rigs allow is not cut off by ctest
# before its own bound says what it waited for.
if(MORVEXA_TSAN)
  set(wait_scale_default 8)
elseif(MORVEXA_ASAN)
  # Four, not two: with the suite's programs sharing the cores the checked
  # calibration workers fall behind the interface's ticks.
  set(wait_scale_default 4)
else()
  set(wait_scale_default 1)
endif()
set(MORVEXA_TEST_WAIT_SCALE ${wait_scale_default} CACHE STRING
    "Factor on the tests' waits and on ctest's bound on each test")
math(EXPR MORVEXA_TEST_TIMEOUT "600 * ${MORVEXA_TEST_WAIT_SCALE}")
math(EXPR MORVEXA_WHOLE_TEST_TIMEOUT "2400 * ${MORVEXA_TEST_WAIT_SCALE}")

set(MORVEXA_TEST_UNITS_PER_BATCH 8 CACHE STRING "Units of a test program compiled in one batch")
set(MORVEXA_TEST_OPTIMIZE -O1 CACHE STRING "Optimisation of the test programs' own code")

# Linked into every test program, compiled once: its recorders' roomy volume
# and the folders of its own each test process runs in.
add_library(morvexa_test_support OBJECT
  ${CMAKE_SOURCE_DIR}/tests/support/RoomyRecordingVolume.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/InOwnFolders.cpp)
target_link_libraries(morvexa_test_support PRIVATE morvexa_core GTest::gtest)
target_compile_options(morvexa_test_support PRIVATE ${MORVEXA_WARNINGS} ${MORVEXA_TEST_OPTIMIZE})
if(MORVEXA_LINE_DEBUG_INFO)
  target_compile_options(morvexa_test_support PRIVATE -g0)
endif()

function(morvexa_add_test target)
  cmake_parse_arguments(T "" "LABEL;LOCK;WHOLE_SHARDS;WHOLE_EXCLUDE" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # Every test program records against a volume with room to start (see the file).
  add_executable(${target} ${T_SOURCES} $<TARGET_OBJECTS:morvexa_test_support>)
  # The units of a program are compiled in batches, and the test code itself
  # at -O1 (the libraries it tests keep their own optimisation): optimising
  # the test bodies is a third of a test unit's compile time.
  set(units ${T_SOURCES})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  list(LENGTH units unit_count)
  morvexa_unity_batch_count(batches ${unit_count} ${MORVEXA_TEST_UNITS_PER_BATCH})
  morvexa_unity_batches(${target} ${batches} ${T_SOURCES})
  # A test fixture in an unnamed namespace is local to its unit; in a batch
  # the compiler only sees it as coming from another file.
  target_compile_options(${target} PRIVATE ${MORVEXA_WARNINGS} ${MORVEXA_TEST_OPTIMIZE} -Wno-subobject-linkage)
  # With line tables only (CI), the test code itself gets no debug
  # information: a failed check names its file and line on its own, and a
  # back-trace through the program's code keeps its lines.
  if(MORVEXA_LINE_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    MORVEXA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    MORVEXA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Every test process gets a home, profile and scratch folders of its own
  # under this one (tests/support/InOwnFolders.cpp).
  set(scratch ${CMAKE_BINARY_DIR}/test-home/${target})
  set(env MORVEXA_TEST_FOLDERS_ROOT=${scratch})
  if(T_LABEL STREQUAL "gui")
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  list(APPEND env ${T_ENV})
  # Sanitizer builds: ctest run by hand reports as scripts/test does (every
  # report kept, the suppressions of what lies outside our code; the
  # toolkit's, GLib's and Mesa's own copies and allocations, made in
  # uninstrumented code under locks the sanitizer cannot see, are not
  # checked).
  if(MORVEXA_TSAN)
    # die_after_fork=0: Qt starts child programs through a vfork-like clone
    # whose child marks the shared runtime as forked (see scripts/test).
    list(APPEND env "TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan.supp")
  endif()
  # The checked threads run several times slower: the rigs that wait for
  # live cameras give them as many times longer (tests/support/TestWaits.h).
  if(MORVEXA_TEST_WAIT_SCALE GREATER 1)
    list(APPEND env "MORVEXA_TEST_WAIT_SCALE=${MORVEXA_TEST_WAIT_SCALE}")
  endif()
  if(MORVEXA_ASAN)
    list(APPEND env "ASAN_OPTIONS=${MORVEXA_ASAN_OPTIONS}"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  file(MAKE_DIRECTORY ${scratch})
  # The environment goes in through env(1) as the tests' launcher: a list
  # handed to gtest_discover_tests as the ENVIRONMENT property loses every
  # element after the first. (A shell script as the launcher cost each test
  # process a quarter of a CPU second in process starts.)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${MORVEXA_ENV_PROGRAM};${env}")
  set(lock_property "")
  if(T_LOCK)
    set(lock_property RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${MORVEXA_TEST_TIMEOUT} ${lock_property})
  if(NOT DEFINED T_WHOLE_SHARDS)
    set(T_WHOLE_SHARDS 1)
  endif()
  set(whole_args "")
  if(T_WHOLE_EXCLUDE)
    set(whole_args "--gtest_filter=-${T_WHOLE_EXCLUDE}")
  endif()
  if(T_WHOLE_SHARDS GREATER 0)
    # Started first (the highest cost): a whole run is the longest of its program's.
    math(EXPR last "${T_WHOLE_SHARDS} - 1")
    foreach(k RANGE ${last})
      if(T_WHOLE_SHARDS EQUAL 1)
        set(name WholeProgram.${target})
        set(shard_env "")
      else()
        set(name WholeProgram.${target}.${k})
        set(shard_env GTEST_TOTAL_SHARDS=${T_WHOLE_SHARDS} GTEST_SHARD_INDEX=${k})
      endif()
      add_test(NAME ${name} COMMAND ${MORVEXA_ENV_PROGRAM} ${env} ${shard_env} $<TARGET_FILE:${target}> ${whole_args})
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL};whole" COST 10000 TIMEOUT ${MORVEXA_WHOLE_TEST_TIMEOUT}
                           ${lock_property})
    endforeach()
  endif()
endfunction()

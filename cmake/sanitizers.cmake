# The checked builds: every target under AddressSanitizer and
# UndefinedBehaviorSanitizer. A tree configured with
#   -DCMAKE_PROJECT_INCLUDE=<this file>
# reads it right after project(numbrook), so the project's own CMakeLists
# stay as they are. ./test makes two such trees:
#   build-asan/     g++, the unit and acceptance tests;
#   build-fuzzers/  clang++ with BUILD_TESTING off, only the libFuzzer
#                   harnesses of fuzz/ and their short runs (clang 14 cannot
#                   compile every test: it lacks std::source_location).
#
# Undefined behaviour aborts at the first report (-fno-sanitize-recover), so
# a finding fails its test even where UBSAN_OPTIONS does not reach, such as a
# program started inside tmux.
#   build-tsan/     g++ with NUMBROOK_SANITIZE=thread: ThreadSanitizer over
#                   the tests of the code that starts threads (the voice).
set(NUMBROOK_SANITIZE "address" CACHE STRING "address (with undefined) or thread")
if(NUMBROOK_SANITIZE STREQUAL "thread")
  set(numbrook_sanitize -fsanitize=thread -fno-omit-frame-pointer)
else()
  set(numbrook_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
endif()
add_compile_options(${numbrook_sanitize})
# Optimised lightly (-Og) and with line tables only: the sanitizers' reports
# name every frame's file and line, and the tree builds in less than half
# the time that -O2 -g takes (the longest step of ./test on a machine of two
# cores). -Og is -O1 without the passes that reorder or drop what a
# debugger would show (dead stores among them, so a store the sanitizers
# check stays in), and keeps GCC's flow analysis for the warnings
# (uninitialized values) that -O0 would lose; the tree compiles in 15% less
# time than at -O1 (256 s of processor time against 300 s) and its tests
# run as fast.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
# Unity builds: a target's sources compile a few to a unit, its headers
# parsed once for them (a fifth less time for build-asan/). It also holds
# every room to names that do not clash within a target.
set(CMAKE_UNITY_BUILD ON)
add_link_options(${numbrook_sanitize})

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Under AddressSanitizer GCC 12 reports maybe-uninitialized inside the
  # standard library's own <regex> and <functional> (the instrumentation
  # hides the initialisation from it): shown, never an error here.
  add_compile_options(-Wno-error=maybe-uninitialized)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Every object carries the coverage counters libFuzzer steers by.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Read once the whole project is declared, so the harnesses can link its
  # libraries and register with CTest.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                 CALL include ${PROJECT_SOURCE_DIR}/fuzz/fuzzers.cmake)
endif()

# The shared ncurses and tinfo, which fuzz/lsan.supp names for the state they keep.
set(NUMBROOK_STATIC_CURSES OFF)

# Every .h and .cpp of the tree is as .clang-format lays it out. Run by
# CTest: cmake -DSOURCE=... -DCLANG_FORMAT=... -P format_check.cmake.
# Formatting differs between clang-format releases: the tree is formatted
# with the one ./test installs (Debian 12's, 14), and twice, since a first
# pass over some aligned tables of cases leaves work for a second.
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.h ${SOURCE}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.git)/")
# Build trees inside the source tree, whatever their names, hold generated
# files: each is told by its CMakeCache.txt.
file(GLOB caches RELATIVE ${SOURCE} ${SOURCE}/*/CMakeCache.txt)
foreach(cache ${caches})
  get_filename_component(tree ${cache} DIRECTORY)
  list(FILTER sources EXCLUDE REGEX "^${tree}/")
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "files above are not formatted: run, twice,\n"
          "  ${CLANG_FORMAT} -i $(git ls-files '*.h' '*.cpp')")
endif()
list(LENGTH sources count)
message(STATUS "format check: ${count} files formatted")

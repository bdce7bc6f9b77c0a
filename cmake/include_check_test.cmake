# The house checks catch every way a room can reach up: builds a small
# house in a scratch folder, compiles its sources with the real compiler
# (writing dependency files as the build does), runs include_check.cmake on
# it and expects each planted use named, and an honest house passed; then
# the same for the link check on a planted link graph. Run by CTest:
#   cmake -DCXX=<compiler> -P include_check_test.cmake
# The scratch folder is a fresh one under the temporary folder, never inside
# a build tree, whose dependency files the real check reads at the same time.

cmake_minimum_required(VERSION 3.25)
set(temporary /tmp)
if(DEFINED ENV{TMPDIR})
  set(temporary $ENV{TMPDIR})
endif()
string(RANDOM LENGTH 12 tag)
set(SCRATCH ${temporary}/numbrook-house-check-${tag})
set(house ${SCRATCH}/house)
set(build ${SCRATCH}/house/build)
file(REMOVE_RECURSE ${house})

# name: path, text. A room above (history), its header, and the uses.
set(files
    "history/store.h|// the room above\n"
    "values/values.h|// an honest header\n"
    "values/honest.cpp|#include \"values/values.h\"\n"
    "values/angle.cpp|#include <history/store.h>\n"
    "values/relative.h|#include \"../history/store.h\"\n"
    "values/hidden.cpp|#define ABOVE <history/store.h>\n#include ABOVE\n"
    "services/screen/window.h|// not a cell of the display\n"
    "services/term/side.cpp|#include \"services/screen/window.h\"\n")
set(compiled values/honest.cpp values/angle.cpp values/hidden.cpp services/term/side.cpp)

function(plant entries)
  foreach(entry ${entries})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${house}/${path} "${text}")
  endforeach()
endfunction()

function(compile sources)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    file(MAKE_DIRECTORY ${build}/objects)
    execute_process(COMMAND ${CXX} -std=c++20 -I${house} -MD -MF ${build}/objects/${name}.o.d
                            -c ${house}/${source} -o ${build}/objects/${name}.o
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the fixture's ${source} did not compile")
    endif()
  endforeach()
endfunction()

function(run_check out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${house} -DBUILD=${build}
                          -P ${CMAKE_CURRENT_LIST_DIR}/include_check.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

plant("${files}")
compile("${compiled}")
# Compiled as ccache does under CCACHE_BASEDIR: paths from the target's
# folder of the build, so the dependency file holds them relative.
file(WRITE ${house}/values/from_base.cpp "#define UP <history/store.h>\n#include UP\n")
file(MAKE_DIRECTORY ${build}/values/CMakeFiles/v.dir)
execute_process(COMMAND ${CXX} -std=c++20 -I../.. -MD -MF CMakeFiles/v.dir/from_base.cpp.o.d
                        -c ../../values/from_base.cpp -o CMakeFiles/v.dir/from_base.cpp.o
                WORKING_DIRECTORY ${build}/values RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fixture's values/from_base.cpp did not compile")
endif()
run_check(rc text)
if(rc EQUAL 0)
  message(FATAL_ERROR "the planted house passed:\n${text}")
endif()
foreach(expected
        "values/angle.cpp: includes history/store.h, a floor above"
        "values/relative.h: includes history/store.h, a floor above"
        "values/hidden.cpp: compiles with history/store.h, a floor above"
        "values/from_base.cpp: compiles with history/store.h, a floor above"
        "services/term/side.cpp: includes services/screen/window.h, a service it does not use")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not named: '${expected}' in:\n${text}")
  endif()
endforeach()
string(FIND "${text}" "values/honest.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "an honest use was named:\n${text}")
endif()

# Without the planted uses the same house passes.
file(REMOVE_RECURSE ${house})
plant("history/store.h|//\n;values/values.h|//\n;values/honest.cpp|#include \"values/values.h\"\n")
compile(values/honest.cpp)
run_check(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "an honest house failed:\n${text}")
endif()
file(REMOVE_RECURSE ${house})

# The link check on a planted graph: values linking history up a floor, the
# terminal linking the whole screen runtime beside it besides the cells.
file(WRITE ${SCRATCH}/link_graph.txt
     "nbk_values|values|STATIC_LIBRARY|nbk_history\n"
     "nbk_history|history|STATIC_LIBRARY|nbk_values\n"
     "nbk_cells|services/cells|INTERFACE_LIBRARY|\n"
     "nbk_screen|services/screen|STATIC_LIBRARY|nbk_cells,nbk_values\n"
     "nbk_term|services/term|STATIC_LIBRARY|nbk_screen,nbk_cells,m\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DGRAPH=${SCRATCH}/link_graph.txt
                        -P ${CMAKE_CURRENT_LIST_DIR}/link_check.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(expected "nbk_values (values) links nbk_history (history), a floor above"
                 "nbk_term (services/term) links nbk_screen (services/screen), a service it")
  string(FIND "${out}${err}" "${expected}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "not named: '${expected}' in:\n${out}${err}")
  endif()
endforeach()
foreach(honest "nbk_history (history) links" "links nbk_cells")
  string(FIND "${out}${err}" "${honest}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "an honest link was named ('${honest}'):\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "house checks test: every planted use and link named, the honest ones passed")

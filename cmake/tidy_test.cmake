# tidy.cmake lints a file again whenever anything its findings depend on has
# changed, and passes over it only then: runs it on a small planted tree
# with a stand-in clang-tidy (it writes down the files it was given and finds
# something in a file that holds the word FINDING) and changes one thing at a
# time. Run by CTest:
#   cmake -P tidy_test.cmake
# The scratch folder is a fresh one under the temporary folder.

cmake_minimum_required(VERSION 3.25)
set(temporary /tmp)
if(DEFINED ENV{TMPDIR})
  set(temporary $ENV{TMPDIR})
endif()
string(RANDOM LENGTH 12 tag)
set(scratch ${temporary}/numbrook-tidy-check-${tag})
set(tree ${scratch}/tree)
set(build ${tree}/build)
set(system ${scratch}/system)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${build}/room ${system})

file(WRITE ${scratch}/version "stand-in clang-tidy 1\n")
file(WRITE ${scratch}/clang-tidy "#!/bin/sh
if [ \"$1\" = --version ]; then cat '${scratch}/version'; exit 0; fi
status=0
for word; do
  case $word in
    *.cpp) echo \"$word\" >>'${scratch}/linted'; ! grep -q FINDING \"$word\" || status=1 ;;
  esac
done
exit $status
")
file(CHMOD ${scratch}/clang-tidy PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Sources of the tree and a header of the system, written long ago, so the
# dependency files written after them are surely newer.
function(write path text)
  file(WRITE ${path} "${text}")
  execute_process(COMMAND touch -d @1577836800 ${path})
endfunction()
write(${tree}/.clang-tidy "Checks: '-*,bugprone-*'\n")
write(${tree}/room/a.h "int A();\n")
write(${tree}/room/a.cpp "#include \"room/a.h\"\nint A() { return 1; }\n")
write(${tree}/room/b.cpp "int B() { return 2; }\n")
write(${system}/s.h "// the system's\n")

function(commands b_flags)
  file(WRITE ${build}/compile_commands.json "[
{ \"directory\": \"${build}/room\", \"file\": \"${tree}/room/a.cpp\",
  \"command\": \"c++ -I${tree} -o CMakeFiles/a.cpp.o -c ${tree}/room/a.cpp\" },
{ \"directory\": \"${build}/room\", \"file\": \"${tree}/room/b.cpp\",
  \"command\": \"c++ ${b_flags} -o CMakeFiles/b.cpp.o -c ${tree}/room/b.cpp\" }
]
")
endfunction()
commands(-O2)
file(MAKE_DIRECTORY ${build}/room/CMakeFiles)
# As the compiler writes them; the one of b relative, as under ccache.
file(WRITE ${build}/room/CMakeFiles/a.cpp.o.d
     "CMakeFiles/a.cpp.o: ${tree}/room/a.cpp \\\n ${tree}/room/a.h ${system}/s.h\n")
file(WRITE ${build}/room/CMakeFiles/b.cpp.o.d "CMakeFiles/b.cpp.o: \\\n ../../room/b.cpp\n")

set(failures "")
# lint(<what was done> <expected files linted> <expected to pass>)
function(lint done expected passes)
  file(REMOVE ${scratch}/linted)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTIDY=${scratch}/clang-tidy -DSOURCE=${tree}
                          -DBUILD=${build} "-DFILES=${tree}/room/a.cpp;${tree}/room/b.cpp"
                          -P ${CMAKE_CURRENT_LIST_DIR}/tidy.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(linted "")
  if(EXISTS ${scratch}/linted)
    file(STRINGS ${scratch}/linted paths)
    foreach(path ${paths})
      get_filename_component(name ${path} NAME)
      list(APPEND linted ${name})
    endforeach()
  endif()
  if(rc EQUAL 0)
    set(passed TRUE)
  else()
    set(passed FALSE)
  endif()
  if(NOT "${linted}" STREQUAL "${expected}" OR NOT passed STREQUAL passes)
    list(APPEND failures "${done}: linted '${linted}' (expected '${expected}'), passed ${passed}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

lint("first run" "a.cpp;b.cpp" TRUE)
lint("nothing changed" "" TRUE)
write(${tree}/room/a.h "int A();  // changed\n")
lint("a header of a changed" "a.cpp" TRUE)
write(${system}/s.h "// the system's, a newer version\n")
lint("a system header of a changed" "a.cpp" TRUE)
write(${tree}/.clang-tidy "Checks: '-*,bugprone-*,performance-*'\n")
lint("the configuration changed" "a.cpp;b.cpp" TRUE)
file(WRITE ${scratch}/version "stand-in clang-tidy 2\n")
lint("clang-tidy changed" "a.cpp;b.cpp" TRUE)
commands(-O1)
lint("the flags of b changed" "b.cpp" TRUE)
lint("nothing changed since" "" TRUE)
# Saved after the build: its dependency file may miss an include added.
file(WRITE ${tree}/room/a.h "#include \"room/new.h\"\nint A();\n")
lint("a header of a saved after the build" "a.cpp" TRUE)
lint("still not built again" "a.cpp" TRUE)
execute_process(COMMAND touch -d @1577836800 ${tree}/room/a.h)
write(${tree}/room/b.cpp "int B() { return 2; }  // FINDING\n")
lint("a finding in b" "a.cpp;b.cpp" FALSE)
# A room that fails stamps none of its files.
lint("the finding still there" "a.cpp;b.cpp" FALSE)

file(REMOVE_RECURSE ${scratch})
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the lint's pass-over went wrong:\n  ${text}")
endif()
message(STATUS "tidy.cmake lints again after every change and passes over only the unchanged")

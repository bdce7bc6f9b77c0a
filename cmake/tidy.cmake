# One lint.tidy.ROOM test: clang-tidy over the room's program sources, each
# with the headers it includes (.clang-tidy's HeaderFilterRegex). Run by CTest:
#   cmake -DTIDY=<clang-tidy> -DSOURCE=<source tree> -DBUILD=<build tree>
#         -DFILES=<file;file...> -P tidy.cmake
#
# A file is linted again only when something its findings depend on has
# changed since it last passed: clang-tidy itself, a .clang-tidy, the file's
# compile command, or any file the compiler read for it. Those are listed in
# the dependency file the compiler wrote beside the file's object (-MD); the
# files of the tree count by their content, the system's by size and time.
# A pass leaves a stamp named by the hash of all that in BUILD/tidy-passed/
# (remove the folder to lint everything again). The dependency file is
# trusted only while it is newer than every file of the tree it names: an
# include added since the last build changes a file it names, so the file is
# then linted as if new, and its pass not stamped.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TIDY} --version OUTPUT_VARIABLE tidy_version)
file(READ ${BUILD}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  string(JSON directory GET "${commands}" ${i} directory)
  set(command_of_${file} "${command}")
  set(directory_of_${file} "${directory}")
endforeach()

# what_lint_reads(<file> <out key> <out trusted>): the hash of what the
# findings for <file> depend on; trusted is FALSE when no dependency file
# gives the whole list.
function(what_lint_reads file out_key out_trusted)
  set(${out_trusted} FALSE PARENT_SCOPE)
  set(${out_key} "" PARENT_SCOPE)
  set(command "${command_of_${file}}")
  if(command STREQUAL "" OR NOT command MATCHES " -o ([^ ]+) ")
    return()
  endif()
  set(depfile "${directory_of_${file}}/${CMAKE_MATCH_1}.d")
  if(NOT EXISTS ${depfile})
    return()
  endif()
  set(read "${tidy_version}\n${command}\n")
  # The configuration: every .clang-tidy from the file's folder up to the root.
  get_filename_component(folder ${file} DIRECTORY)
  while(TRUE)
    if(EXISTS ${folder}/.clang-tidy)
      file(SHA256 ${folder}/.clang-tidy hash)
      string(APPEND read "${folder}/.clang-tidy ${hash}\n")
    endif()
    if(folder STREQUAL SOURCE OR NOT folder MATCHES "/")
      break()
    endif()
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  file(READ ${depfile} text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX REPLACE "^[^:]*:[ \t]*" "" text "${text}")
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  foreach(word ${words})
    if(word STREQUAL "")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${word})
      set(word "${directory_of_${file}}/${word}")
    endif()
    if(NOT EXISTS ${word})
      return()  # left over from an earlier build
    endif()
    cmake_path(IS_PREFIX SOURCE "${word}" NORMALIZE in_source)
    cmake_path(IS_PREFIX BUILD "${word}" NORMALIZE in_build)
    if(in_source)
      if(NOT in_build AND ${word} IS_NEWER_THAN ${depfile})
        return()  # changed since it was compiled: the list may be out of date
      endif()
      file(SHA256 ${word} hash)
      string(APPEND read "${word} ${hash}\n")
    else()
      file(SIZE ${word} size)
      file(TIMESTAMP ${word} time "%s" UTC)
      string(APPEND read "${word} ${size} ${time}\n")
    endif()
  endforeach()
  string(SHA256 key "${read}")
  set(${out_key} ${key} PARENT_SCOPE)
  set(${out_trusted} TRUE PARENT_SCOPE)
endfunction()

set(stamps ${BUILD}/tidy-passed)
set(to_lint "")
set(new_stamps "")
set(unchanged 0)
foreach(file ${FILES})
  what_lint_reads(${file} key trusted)
  if(trusted AND EXISTS ${stamps}/${key})
    math(EXPR unchanged "${unchanged} + 1")
    continue()
  endif()
  list(APPEND to_lint ${file})
  if(trusted)
    list(APPEND new_stamps ${key})
  endif()
endforeach()

list(LENGTH to_lint linted)
if(linted GREATER 0)
  execute_process(COMMAND ${TIDY} -p ${BUILD} --quiet --warnings-as-errors=* ${to_lint}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy found something to mend (status ${status})")
  endif()
  file(MAKE_DIRECTORY ${stamps})
  foreach(key ${new_stamps})
    file(TOUCH ${stamps}/${key})
  endforeach()
endif()
message(STATUS "clang-tidy: ${linted} files linted, ${unchanged} unchanged since they passed")

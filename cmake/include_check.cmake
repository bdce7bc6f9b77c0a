# The house check: every file of the program's own that a room uses runs
# down the floors, never up and never sideways between services that do not
# use each other (the plan: house.cmake). Run by CTest:
#   cmake -DSOURCE=<source tree> -DBUILD=<build tree> -P include_check.cmake
#
# Two readings, so that no way of writing an include walks around it:
# - what the compiler really included: the dependency files it wrote beside
#   every object of BUILD (-MD, "<object>.d"), each translation unit against
#   every file of the tree it pulled in, however the include was spelt
#   ("../history/command.h", <history/command.h>);
# - every #include line of every file, headers too, "..." and <...> alike,
#   resolved as the compiler resolves it (beside the file, then from the
#   source root), so a header that no translation unit of its room includes
#   is held to the plan as well.
# BUILD may be left out; then only the second reading is made.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/house.cmake)

set(faults "")
set(checked 0)

# is_test_file(<path> <out>): a test, a twin or a fixture, which may also
# drive the virtual screen.
function(is_test_file path out)
  if(path MATCHES "(_test\\.cpp|_testing\\.h|fixture[s]?\\.h)$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# in_tree(<absolute path> <out>): the path from the source root of a file
# that belongs to the tree (not a build tree's generated file), else "".
function(in_tree path out)
  set(${out} "" PARENT_SCOPE)
  cmake_path(NORMAL_PATH path)
  cmake_path(IS_PREFIX SOURCE "${path}" NORMALIZE inside)
  if(NOT inside)
    return()
  endif()
  if(DEFINED BUILD)
    cmake_path(IS_PREFIX BUILD "${path}" NORMALIZE generated)
    if(generated)
      return()
    endif()
  endif()
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${SOURCE} OUTPUT_VARIABLE relative)
  if(relative MATCHES "^build[^/]*/" OR relative MATCHES "^\\.\\./")
    return()
  endif()
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# check_use(<file> <target>): records a fault when <file> may not use <target>
# (both from the source root).
macro(check_use file target how)
  room_of(${file} from_room)
  if(NOT from_room STREQUAL "")
    is_test_file(${file} from_test)
    house_fault("${from_room}" ${target} ${from_test} why)
    math(EXPR checked "${checked} + 1")
    if(NOT why STREQUAL "")
      list(APPEND faults "${file}: ${how} ${target}, ${why}")
    endif()
  endif()
endmacro()

# The compiler's reading.
if(DEFINED BUILD)
  file(GLOB_RECURSE depfiles ${BUILD}/*.o.d)
  set(units 0)
  foreach(depfile ${depfiles})
    if(NOT EXISTS ${depfile})
      continue()  # removed by a build running beside the check
    endif()
    file(READ ${depfile} text)
    string(REPLACE "\\\n" " " text "${text}")
    string(REGEX REPLACE "^[^:]*:[ \t]*" "" text "${text}")
    string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
    # Paths may be relative to where the compiler ran (ccache with
    # CCACHE_BASEDIR writes them so): the target's folder of the tree.
    string(REGEX REPLACE "/CMakeFiles/.*$" "" ran_in "${depfile}")
    set(absolute_words "")
    foreach(word ${words})
      if(NOT word STREQUAL "" AND NOT word MATCHES "^/")
        get_filename_component(word "${word}" ABSOLUTE BASE_DIR "${ran_in}")
      endif()
      list(APPEND absolute_words "${word}")
    endforeach()
    set(words ${absolute_words})
    list(POP_FRONT words unit)
    if(NOT EXISTS "${unit}")
      continue()  # an object left over from a source since removed
    endif()
    in_tree(${unit} unit_path)
    if(unit_path STREQUAL "" AND unit MATCHES "/Unity/unity_[^/]*\\.cxx$")
      # A unity build's unit holds sources of one target, so of one room:
      # the first source of the tree it includes names that room.
      foreach(word ${words})
        if(word MATCHES "\\.cpp$")
          in_tree(${word} unit_path)
          if(NOT unit_path STREQUAL "")
            break()
          endif()
        endif()
      endforeach()
    endif()
    if(unit_path STREQUAL "")
      continue()
    endif()
    room_of(${unit_path} unit_room)
    if(unit_room STREQUAL "")
      continue()
    endif()
    # A dependency file that names a file no longer there is left over
    # from an earlier build of the tree (the build writes it anew).
    set(stale FALSE)
    foreach(word ${words})
      if(word MATCHES "^/" AND NOT EXISTS "${word}")
        set(stale TRUE)
        break()
      endif()
    endforeach()
    if(stale)
      continue()
    endif()
    math(EXPR units "${units} + 1")
    foreach(word ${words})
      if(word STREQUAL "")
        continue()
      endif()
      in_tree(${word} used)
      if(NOT used STREQUAL "")
        check_use(${unit_path} ${used} "compiles with")
      endif()
    endforeach()
  endforeach()
  if(units EQUAL 0)
    list(APPEND faults "${BUILD}: no dependency file of a room was found (is the tree built?)")
  endif()
endif()

# The include lines, headers too.
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.h ${SOURCE}/*.cpp)
foreach(file ${sources})
  room_of(${file} room)
  if(file MATCHES "${outside_house}")
    continue()
  endif()
  if(room STREQUAL "")
    list(APPEND faults "${file}: not in a room of the house")
    continue()
  endif()
  floor_of("${room}" floor)
  if(floor EQUAL -1)
    list(APPEND faults "${file}: the folder '${room}' is not a room of the house")
    continue()
  endif()
  get_filename_component(folder ${SOURCE}/${file} DIRECTORY)
  file(STRINGS ${SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
    set(resolved "")
    if(line MATCHES "include[ \t]*\"" AND EXISTS ${folder}/${name})
      set(resolved ${folder}/${name})
    elseif(EXISTS ${SOURCE}/${name})
      set(resolved ${SOURCE}/${name})
    endif()
    if(resolved STREQUAL "")
      continue()  # a generated or system header
    endif()
    in_tree(${resolved} target)
    if(target STREQUAL "")
      list(APPEND faults "${file}: includes ${name}, outside the tree")
      continue()
    endif()
    check_use(${file} ${target} "includes")
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${count} uses break the house plan:\n  ${text}")
endif()
message(STATUS "include check: ${checked} uses run down the floors (${units} translation units read as compiled)")

# The link check: every library and program of the house links only
# libraries of rooms it may use (the plan: house.cmake), so the floors hold
# for what is linked as for what is included. Run by CTest:
#   cmake -DGRAPH=<build>/link_graph.txt -P link_check.cmake
# Tests, twins and the test kit are left out: they link what they drive.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/house.cmake)

file(STRINGS ${GRAPH} lines)
set(names "")
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(APPEND names ${name})
  set(folder_${name} ${folder})
  list(LENGTH fields count)
  set(links_${name} "")
  if(count GREATER 3)
    list(GET fields 3 links)
    string(REPLACE "," ";" links_${name} "${links}")
  endif()
endforeach()

# A file standing for the target in the plan: one in its folder.
function(stand_in name out)
  if(folder_${name} STREQUAL "")
    set(${out} "main.cpp" PARENT_SCOPE)
  else()
    set(${out} "${folder_${name}}/CMakeLists.txt" PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
set(checked 0)
foreach(name ${names})
  if(name MATCHES "(_test|_testing|_probe|_fuzzer|_bench|^nbk_test_main)$" OR
     name MATCHES "^(term_probe|nbk_test_main)$")
    continue()
  endif()
  stand_in(${name} from)
  room_of(${from} room)
  if(room STREQUAL "")
    continue()  # outside the house
  endif()
  foreach(link ${links_${name}})
    if(NOT link IN_LIST names)
      continue()  # a library of the system
    endif()
    stand_in(${link} to)
    house_fault("${room}" ${to} FALSE why)
    math(EXPR checked "${checked} + 1")
    if(NOT why STREQUAL "")
      list(APPEND faults "${name} (${room}) links ${link} (${folder_${link}}), ${why}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${count} links break the house plan:\n  ${text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "${GRAPH}: no link between the house's libraries was found")
endif()
message(STATUS "link check: ${checked} links run down the floors")

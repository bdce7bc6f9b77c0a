# The house plan, read by the checks that hold the code to it
# (include_check.cmake for what the compiler includes, link_check.cmake for
# what CMake links). Included, not run.
#
# Floors, top to bottom (a room uses its own files and rooms below it):
#   main.cpp, entry/ > menu/, teacher/ > request/ > report/ > drill/
#   > history/ > program/ > services/* > values/
# Among the services only these uses exist:
#   screen   -> cells (the display contract), audio (the tone of a refused
#     key), platform
#   audio    -> platform (the wait hook, an end asked for, the user's files)
#   term, plain -> cells, platform (an end asked for by a signal is noted there)
#   virtual  -> cells
#   printer  -> cells (code page 437), platform (the wait hook: the screen is
#     shown before it blocks; the rights of the files it makes)
#   data     -> platform (the rights of the files it makes)
# and the screen's tests drive the virtual screen. acceptance/, bench/,
# fuzz/ and the test kit testing/ stand outside the house: they run the
# whole program or any room.

set(floor_entry 0)
set(floor_menu 1)
set(floor_teacher 1)
set(floor_practice 1)
set(floor_request 2)
set(floor_report 3)
set(floor_drill 4)
set(floor_history 5)
set(floor_program 6)
set(floor_services 7)
set(floor_values 8)

set(service_uses_screen cells audio platform)
set(service_uses_audio platform)
set(service_uses_term cells platform)
set(service_uses_virtual cells)
set(service_uses_plain cells platform)
set(service_uses_printer cells platform)
set(service_uses_data platform)
set(service_uses_cells "")
set(service_uses_platform "")

# Folders outside the house, matched against a path from the source root.
set(outside_house "^(build[^/]*|acceptance|bench|fuzz|testing|\\.git)/")

# room_of(<path> <out>): "entry" (main.cpp too), "menu", ..., "services/screen", or "" when
# the path (from the source root) is outside the house.
function(room_of path out)
  if(path MATCHES "${outside_house}")
    set(${out} "" PARENT_SCOPE)
  elseif(path STREQUAL "main.cpp")
    set(${out} entry PARENT_SCOPE)  # main.cpp is the entry's
  elseif(path MATCHES "^services/([^/]+)/")
    set(${out} services/${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# floor_of(<room> <out>): the room's floor, or -1 for no room of the house.
function(floor_of room out)
  if(room MATCHES "^services/")
    set(${out} ${floor_services} PARENT_SCOPE)
  elseif(DEFINED floor_${room})
    set(${out} ${floor_${room}} PARENT_SCOPE)
  else()
    set(${out} -1 PARENT_SCOPE)
  endif()
endfunction()

# house_fault(<from room> <target path> <is test> <out>): why a file of the
# room may not use the target (a path from the source root), or "" when it
# may. The target's own room and rooms on the floors below are allowed;
# among the services only the uses above.
function(house_fault room target is_test out)
  set(${out} "" PARENT_SCOPE)
  room_of(${target} to)
  if(to STREQUAL room OR (is_test AND target MATCHES "^testing/"))
    return()  # its own room, or the test kit for a test
  endif()
  floor_of("${room}" floor)
  floor_of("${to}" to_floor)
  if(to_floor EQUAL -1)
    set(${out} "outside the house" PARENT_SCOPE)
  elseif(to_floor LESS floor)
    set(${out} "a floor above" PARENT_SCOPE)
  elseif(to_floor EQUAL floor AND NOT room MATCHES "^services/")
    set(${out} "beside it on its floor" PARENT_SCOPE)
  elseif(to_floor EQUAL floor)
    string(REPLACE "services/" "" from_service "${room}")
    string(REPLACE "services/" "" to_service "${to}")
    set(uses ${service_uses_${from_service}})
    if(to_service IN_LIST uses)
      return()
    elseif(is_test AND from_service STREQUAL "screen" AND to_service STREQUAL "virtual")
      return()
    endif()
    set(${out} "a service it does not use" PARENT_SCOPE)
  endif()
endfunction()

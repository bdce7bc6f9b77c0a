# Writes the link graph of the project's own targets into
# <build>/link_graph.txt for link_check.cmake, one line a target:
#   name|folder from the source root|type|linked names, ";"-separated
# Read at the end of the top CMakeLists, once every target is declared.

function(numbrook_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    numbrook_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

numbrook_collect_targets(${PROJECT_SOURCE_DIR} numbrook_targets)
set(numbrook_link_graph "")
foreach(target ${numbrook_targets})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "UTILITY")
    continue()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
  set(links "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(more ${target} ${property})
    if(more)
      list(APPEND links ${more})
    endif()
  endforeach()
  # $<LINK_ONLY:x> and the like name x.
  list(TRANSFORM links REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1")
  list(REMOVE_DUPLICATES links)
  list(JOIN links "," links)
  string(APPEND numbrook_link_graph "${target}|${folder}|${type}|${links}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/link_graph.txt "${numbrook_link_graph}")

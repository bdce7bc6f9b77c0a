# The lint tests (label "lint"), read by the top CMakeLists when testing:
#   lint.tidy.ROOM  clang-tidy (.clang-tidy) over the room's program sources,
#                   their own headers with them (tidy.cmake, which passes
#                   over a file unchanged since it passed); tests are left to
#                   the compilers' warnings;
#   lint.twins      no test twin is linked into the program (twin_check.cmake);
#   lint.format     clang-format (.clang-format) finds nothing to change, once
#                   NUMBROOK_FORMAT_CHECK is on.
# clang-tidy 22, which leaves the system's headers out of its matching: a
# file lints in a third of the time that clang-tidy 14 takes, whose checks
# went through every declaration of the standard library again in every
# file (the identifier checks most of all), to show none of it.
# A tree configured before kept clang-tidy-14 in its cache; the
# configuration's checks are those of 22.
if(NUMBROOK_CLANG_TIDY MATCHES "clang-tidy-14$")
  unset(NUMBROOK_CLANG_TIDY CACHE)
endif()
find_program(NUMBROOK_CLANG_TIDY NAMES clang-tidy-22)
find_program(NUMBROOK_CLANG_FORMAT NAMES clang-format-14 clang-format)

add_test(NAME lint.twins
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:numbrook> -DNM=${CMAKE_NM}
                 -DTWIN_NAMES=$<TARGET_FILE:twin_names>
                 -P ${PROJECT_SOURCE_DIR}/cmake/twin_check.cmake)
set_tests_properties(lint.twins PROPERTIES LABELS lint)

if(NUMBROOK_CLANG_TIDY)
  # Globbed folder by folder, never inside a build tree: a tree configured
  # later (build-asan/ holds CMake's own .cpp files) must not change this
  # list, or every build would configure itself again.
  file(GLOB tidy_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/*.cpp)
  file(GLOB top_entries RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(entry ${top_entries})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry} OR
       entry MATCHES "^(build.*|acceptance|bench|fuzz|\\..*)$" OR
       EXISTS ${PROJECT_SOURCE_DIR}/${entry}/CMakeCache.txt)
      continue()
    endif()
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${entry}/*.cpp)
    list(APPEND tidy_sources ${folder_sources})
  endforeach()
  list(FILTER tidy_sources EXCLUDE REGEX "_test\\.cpp$")
  set(tidy_rooms "")
  foreach(file ${tidy_sources})
    if(file MATCHES "^services/([^/]+)/")
      set(room services.${CMAKE_MATCH_1})
    elseif(file MATCHES "^([^/]+)/")
      set(room ${CMAKE_MATCH_1})
    else()
      set(room main)
    endif()
    list(APPEND tidy_rooms ${room})
    list(APPEND tidy_files_${room} ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  list(REMOVE_DUPLICATES tidy_rooms)
  add_test(NAME lint.tidy_lints_again_after_every_change
           COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/tidy_test.cmake)
  set_tests_properties(lint.tidy_lints_again_after_every_change PROPERTIES LABELS lint)
  foreach(room ${tidy_rooms})
    # tidy.cmake: files unchanged since they passed are passed over.
    add_test(NAME lint.tidy.${room}
             COMMAND ${CMAKE_COMMAND} -DTIDY=${NUMBROOK_CLANG_TIDY} -DSOURCE=${PROJECT_SOURCE_DIR}
                     -DBUILD=${CMAKE_BINARY_DIR} "-DFILES=${tidy_files_${room}}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/tidy.cmake)
    # The rooms with the most files first, so that on a few cores the last
    # room to finish is a short one.
    list(LENGTH tidy_files_${room} files_in_room)
    set_tests_properties(lint.tidy.${room} PROPERTIES LABELS lint COST ${files_in_room})
  endforeach()
else()
  message(FATAL_ERROR "clang-tidy-22 not found (install clang-tidy-22, or configure with -DNUMBROOK_LINT=OFF)")
endif()

if(NUMBROOK_FORMAT_CHECK)
  if(NOT NUMBROOK_CLANG_FORMAT)
    message(FATAL_ERROR "NUMBROOK_FORMAT_CHECK is on but clang-format is not found")
  endif()
  add_test(NAME lint.format
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                   -DCLANG_FORMAT=${NUMBROOK_CLANG_FORMAT}
                   -P ${PROJECT_SOURCE_DIR}/cmake/format_check.cmake)
  set_tests_properties(lint.format PROPERTIES LABELS lint)
endif()

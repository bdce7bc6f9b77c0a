# Checks which shared libraries the program asks for at start: not cairo
# (opened only when a PDF is printed, cairo_loader.h), not the C++ runtime
# (linked in) and, where the build links them in (CURSES_LINKED_IN, see
# services/term), not ncursesw and tinfo. Each would have the dynamic
# loader map and bind it, and cairo its whole chain, at every start. Run by
# CTest:
#   cmake -DPROGRAM=... -DREADELF=... [-DCURSES_LINKED_IN=TRUE] -P startup_libraries_check.cmake
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${PROGRAM}: ${rc}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
if(NOT needed MATCHES "libc\\.so")
  message(FATAL_ERROR "no libraries read from ${PROGRAM}:\n${dynamic}")
endif()
set(refused libcairo libstdc++ libgcc_s)
if(CURSES_LINKED_IN)
  list(APPEND refused libncursesw libncurses libtinfo)
endif()
foreach(library ${refused})
  string(FIND "${needed}" "[${library}." at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} links ${library} at start: ${needed}")
  endif()
endforeach()
message(STATUS "libraries at start: ${needed}")

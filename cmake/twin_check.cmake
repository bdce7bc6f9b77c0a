# The program carries no test twin: none of the twins' names is defined in
# the linked program (nm -C). The twins live in test-only libraries, linked
# by the tests alone; their names come from the bundle of device twins
# (program/devices_testing.h), printed by twin_names. Run by CTest:
#   cmake -DPROGRAM=... -DNM=... -DTWIN_NAMES=... -P twin_check.cmake
execute_process(COMMAND ${TWIN_NAMES} OUTPUT_VARIABLE names RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TWIN_NAMES} failed: ${rc}")
endif()
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")
set(twins "")
foreach(name ${names})
  # "numbrook::MemFileEnv" is looked for as MemFileEnv.
  string(REGEX REPLACE "^.*::" "" name "${name}")
  list(APPEND twins ${name})
endforeach()
list(LENGTH twins count)
if(count LESS 5)
  message(FATAL_ERROR "${TWIN_NAMES} named too few twins: ${names}")
endif()

execute_process(COMMAND ${NM} -C --defined-only ${PROGRAM}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}: ${rc}")
endif()
set(found "")
foreach(twin ${twins})
  # A whole name: "numbrook::FakeClock::Reading", not "MemFile" in "MemFileEnv".
  if(symbols MATCHES "(^|[^A-Za-z0-9_])${twin}([^A-Za-z0-9_]|$)")
    list(APPEND found ${twin})
  endif()
endforeach()
if(found)
  list(JOIN found ", " text)
  message(FATAL_ERROR "test twins linked into ${PROGRAM}: ${text}")
endif()
list(LENGTH twins count)
message(STATUS "twin check: none of ${count} test twins is in the program")

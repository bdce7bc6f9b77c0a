# The program carries no test twin: none of the names below is defined in
# the linked program (nm -C). The twins live in test-only libraries, linked
# by the tests alone. Run by CTest: cmake -DPROGRAM=... -DNM=... -P.
#
# Each name is a twin of one service, written out so a new twin is added
# here by hand beside its library:
#   platform  FakeClock, ScriptedRandom
#   audio     RecordingSpeaker, RecordingVoice, ReadWav (the WAV reader)
#   values    (none)
#   data      MemFileEnv, MemFile
#   printer   MemoryPrinter
#   virtual   VirtualBackend
set(twins
  FakeClock ScriptedRandom RecordingSpeaker RecordingVoice ReadWav
  MemFileEnv MemFile
  MemoryPrinter
  VirtualBackend)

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

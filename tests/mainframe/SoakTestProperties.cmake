# Read by ctest after the discovered tests of test_mainframe: the local soak
# records for ten minutes, so it starts before the others (the highest cost)
# and is given half an hour on a loaded machine.
set(soak "RecordingSoak.TenMinutesPausedAndResumedEveryThirtySeconds")
if(TEST "${soak}")
  set_tests_properties("${soak}" PROPERTIES COST 100000 TIMEOUT 1800)
endif()

# Read by ctest after the discovered tests of test_mainframe: the local soak
# records for ten minutes, so it starts before the others (the highest cost)
# and is given half an hour on a loaded machine.
set_tests_properties("RecordingSoak.TenMinutesPausedAndResumedEveryThirtySeconds" PROPERTIES COST 100000 TIMEOUT 1800)

# Read by ctest after the discovered tests of test_mainframe: the soaks start
# before the others (the highest costs) and are given half an hour on a
# loaded machine. The local soak records for ten minutes.
set_tests_properties("RecordingSoak.TenMinutesPausedAndResumedEveryThirtySeconds" PROPERTIES COST 100000 TIMEOUT 1800)
# The twenty remote recordings of two cameras take two minutes or more.
set_tests_properties("RemoteSoak.TwentyRecordingsAfterOneArmEachKeepEveryFrameUnderTheNameSentForIt" PROPERTIES COST 50000 TIMEOUT 1800)
# A socket deleted under its own signal is memory used after it was freed,
# which runs on unnoticed until the memory is used again: freed memory is
# filled here, so that such a use ends the test.
set_tests_properties("AcquisitionFaults.AClockLostNoticeFromAServerThatGoesAwayLeavesTheProgramUp" PROPERTIES ENVIRONMENT "MALLOC_PERTURB_=165")
# The twenty remote recordings through three server restarts and a lost clock
# take two to three minutes.
set_tests_properties("RemoteSoak.TwentyRecordingsThroughThreeServerRestartsAndALostClockKeepEveryFrameAndWord" PROPERTIES COST 50000 TIMEOUT 1800)

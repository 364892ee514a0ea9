# The restore races hold a call of the restore while a thread of the test acts (each in a child process).
vantrel_concurrency_suites(core/file/unix/restore_race_test.cpp RestoreRace)

# The directory watches' fork tests, whose parent runs the polling thread when it forks, run in the
# concurrency program too (their file is in it for its PosixNotifyConcurrency tests). A thread sanitizer ends
# a child of a process with several threads once it starts a thread of its own, unless die_after_fork=0: that
# is set only for the tests whose children start one (or try to), not for these.
if(VANTREL_CONCURRENCY_TESTS)
  set(children_without_threads
    "PosixNotify.SameSinkAgainWhileTheWatchHoldsItsOnlyReference:PosixNotify.ForkWhileASinksDestructorBlocks")
  gtest_discover_tests(vantrel_concurrency_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "concurrency:" TEST_FILTER "${children_without_threads}" PROPERTIES ENVIRONMENT "LANG=C")
  gtest_discover_tests(vantrel_concurrency_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "concurrency:" TEST_FILTER "PosixNotify.*-${children_without_threads}"
    PROPERTIES ENVIRONMENT "LANG=C" ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::die_after_fork=0")
endif()

# The suites that restore run again, as "acl:<suite>.<test>", in targets whose directory has a default ACL
# naming another user: VANTREL_TEST_DEFAULT_ACL=1 gives it to every scratch directory and to the directories
# of their own these suites restore into (support/process.h). A suite that restores joins the list. (One
# property a variable: a list in PROPERTIES would not reach the discovered tests whole.)
set(VANTREL_RESTORE_SUITES
  Restore RestoreTarget BaseRestore RestoreOver RestoreAdopt RestoreRace RestoreConcurrent RestoreWithoutPrivilege
  FileForm/RestoreConcurrent HostileRestore BackupRoundTrip RestoreStaging RestoreStagingNames RestoreMode RestoreUnmarkedWindow
  RestoreAnswers)
list(JOIN VANTREL_RESTORE_SUITES ".*:" restore_filter)
gtest_discover_tests(vantrel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "acl:" TEST_FILTER "${restore_filter}.*"
  PROPERTIES ENVIRONMENT "LANG=C" ENVIRONMENT_MODIFICATION "VANTREL_TEST_DEFAULT_ACL=set:1")

# And a third time, as "bindfs:<suite>.<test>", on a plain bindfs mount (no options): a file system that
# makes no unnamed file and whose mkdir drops the sticky bit, which chmod keeps. VANTREL_TEST_SCRATCH_ROOT
# puts every scratch directory of these tests, and the directories of their own they restore into, on the
# mount. It is made once per ctest run, as a fixture (restore_bindfs.sh), under /tmp: the other user of the
# tests must reach it, which a build tree in a private directory would not let them. Where the machine has
# no bindfs or no /dev/fuse, or the run is not root's, the tests skip, saying why; where it has them and the
# mount fails, the fixture fails, and so do the tests.
#
# Left out of that run: four tests of what bindfs lacks (they would skip: a mkdir that keeps the mark,
# unnamed files, a file given a set-id bit or a capability, which a restore gives none on FUSE).
set(VANTREL_BINDFS_LACKS
  RestoreMode.UnmarkedDirectoriesOverTheStagingDirectoryNeverChangeWhereItemsAreBuilt
  RestoreMode.StagingDirectoryNeverMarkedFailsAfterABound
  RestoreMode.UnnamedFileThatCannotBeLinkedIsKnownBeforeItsData
  RestoreAnswers.NameMadeWhilePrivilegesAreGivenTakesThemBack)
# The tests the restore does not pass on such a mount yet run there as expected failures ("bindfs-xfail:",
# WILL_FAIL), so that one that starts to pass shows: it then moves from this list to the run above. There
# the restore marks its staging directory through its descriptor once it holds it: until then that
# directory is an empty, unmarked one of the restoring user, which another restore reuses as a directory
# item (RestoreStaging) and which a directory item of another restore, renamed into its place, cannot be
# told from (RestoreRace); and learning that mkdir drops the mark takes a probe directory that must be
# removed again (RestoreTarget). And on FUSE a file gets no set-id bit and no capability at all, so the test
# that takes them from an item not placed has nothing to take there.
set(VANTREL_BINDFS_EXPECTED_FAILURES
  RestoreRace.UnmarkedDirectoryInThePlaceOfTheStagingDirectoryIsNotWorkedIn
  RestoreTarget.WhatPlacingCannotRemoveIsAFailure
  RestoreStaging.LiveStagingDirectoryIsNeverReused
  RestoreStaging.LeftoverOfAKilledRestoreIsNeverReused
  RestoreStaging.ItemNotPlacedKeepsNoPrivilege)
# The three forms of the concurrent restores each keep eight processes at work on the mount, whose one
# server answers them all: they take it one at a time.
set(VANTREL_BINDFS_ONE_AT_A_TIME FileForm/RestoreConcurrent.*)
list(JOIN VANTREL_BINDFS_LACKS ":" bindfs_lacks)
list(JOIN VANTREL_BINDFS_EXPECTED_FAILURES ":" bindfs_expected_failures)
list(JOIN VANTREL_BINDFS_ONE_AT_A_TIME ":" bindfs_one_at_a_time)
string(MD5 bindfs_key "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${bindfs_key}" 0 12 bindfs_key)
set(bindfs_base "/tmp/vantrel-bindfs-${bindfs_key}")
set(bindfs_script "${CMAKE_CURRENT_LIST_DIR}/restore_bindfs.sh")
add_test(NAME bindfs:mount COMMAND sh "${bindfs_script}" mount "${bindfs_base}")
add_test(NAME bindfs:unmount COMMAND sh "${bindfs_script}" unmount "${bindfs_base}")
set_tests_properties(bindfs:mount PROPERTIES FIXTURES_SETUP vantrel_bindfs)
set_tests_properties(bindfs:unmount PROPERTIES FIXTURES_CLEANUP vantrel_bindfs)
set(bindfs_environment ENVIRONMENT "LANG=C"
  ENVIRONMENT_MODIFICATION "VANTREL_TEST_SCRATCH_ROOT=set:${bindfs_base}/mount" FIXTURES_REQUIRED vantrel_bindfs)
gtest_discover_tests(vantrel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "bindfs:"
  TEST_FILTER "${restore_filter}.*-${bindfs_lacks}:${bindfs_expected_failures}:${bindfs_one_at_a_time}"
  PROPERTIES ${bindfs_environment})
gtest_discover_tests(vantrel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "bindfs:" TEST_FILTER "${bindfs_one_at_a_time}"
  PROPERTIES ${bindfs_environment} RESOURCE_LOCK vantrel_bindfs_server)
gtest_discover_tests(vantrel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "bindfs-xfail:" TEST_FILTER "${bindfs_expected_failures}"
  PROPERTIES ${bindfs_environment} WILL_FAIL TRUE)

# The suites that restore run again, as "acl:<suite>.<test>", in targets whose directory has a default ACL
# naming another user: VANTREL_TEST_DEFAULT_ACL=1 gives it to every scratch directory and to the directories
# of their own these suites restore into (support/process.h). A suite that restores joins the list. (One
# property a variable: a list in PROPERTIES would not reach the discovered tests whole.)
set(VANTREL_RESTORE_SUITES
  Restore RestoreTarget BaseRestore RestoreOver RestoreAdopt RestoreRace RestoreConcurrent RestoreWithoutPrivilege
  FileForm/RestoreConcurrent HostileRestore BackupRoundTrip RestoreStaging RestoreStagingNames)
list(JOIN VANTREL_RESTORE_SUITES ".*:" restore_filter)
gtest_discover_tests(vantrel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "acl:" TEST_FILTER "${restore_filter}.*"
  PROPERTIES ENVIRONMENT "LANG=C" ENVIRONMENT_MODIFICATION "VANTREL_TEST_DEFAULT_ACL=set:1")

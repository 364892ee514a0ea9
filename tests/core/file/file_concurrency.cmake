# The restore races hold a call of the restore while a thread of the test acts (each in a child process).
vantrel_concurrency_suites(core/file/unix/restore_race_test.cpp RestoreRace)

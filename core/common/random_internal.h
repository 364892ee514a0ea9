#pragma once
// Test seam of the random-byte source; not exported.

namespace Common::Detail {
// Closes the random device and makes the next FillRandom open the given path instead (null: the system's
// random device), as on the first call in the process.
void ResetRandomDeviceForTest(const char* path);
}  // namespace Common::Detail

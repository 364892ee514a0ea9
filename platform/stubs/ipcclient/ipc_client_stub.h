#pragma once
// What our stand-in for the IPC client library records, so tests can see the calls the library made.
#include <cstdint>
#include <memory>

class CallReply;

extern "C" {
struct IPCClientStubCall {
  bool hadJob;        // the job holder held a job on entry
  uint32_t timeout;
};
enum IPCClientStubMode {
  kIPCClientStubGivesJob,   // takes the job and gives back a job over it (the default)
  kIPCClientStubGivesNone,  // takes the job, destroys it and gives nothing back
  kIPCClientStubLeavesJob,  // leaves the job in the caller's holder and gives nothing back
};
// Number of calls so far and the last one.
unsigned IPCClientStub_CallCount();
IPCClientStubCall IPCClientStub_LastCall();
void IPCClientStub_SetMode(IPCClientStubMode mode);
void IPCClientStub_Reset();
}

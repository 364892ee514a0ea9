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
// Number of calls so far and the last one.
unsigned IPCClientStub_CallCount();
IPCClientStubCall IPCClientStub_LastCall();
// When set, the stand-in takes the job (and destroys it) instead of leaving it in the caller's holder.
void IPCClientStub_SetTakesJob(bool takes);
void IPCClientStub_Reset();
}

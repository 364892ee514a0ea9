// Our stand-in for the IPC client library: it records each call and either leaves the job with the caller
// or takes it, so both ownership paths of the library can be exercised.
#include <atomic>
#include <mutex>

#include "platform/host/channel.h"
#include "platform/stubs/ipcclient/ipc_client.h"
#include "platform/stubs/ipcclient/ipc_client_stub.h"

namespace {
std::mutex gLock;
unsigned gCount = 0;
IPCClientStubCall gLast{false, 0};
bool gTakesJob = false;
}  // namespace

extern "C" __attribute__((visibility("default"))) void IPCClient_SetJobTimeout(
    std::unique_ptr<CallReply>* job, uint32_t timeout, std::unique_ptr<CallReply>* reply) {
  std::unique_ptr<CallReply> taken;
  {
    std::lock_guard<std::mutex> hold(gLock);
    ++gCount;
    gLast = IPCClientStubCall{job && *job, timeout};
    if (gTakesJob && job) taken = std::move(*job);
  }
  (void)reply;  // a pending job has no reply of its own here
}

extern "C" __attribute__((visibility("default"))) unsigned IPCClientStub_CallCount() {
  std::lock_guard<std::mutex> hold(gLock);
  return gCount;
}

extern "C" __attribute__((visibility("default"))) IPCClientStubCall IPCClientStub_LastCall() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLast;
}

extern "C" __attribute__((visibility("default"))) void IPCClientStub_SetTakesJob(bool takes) {
  std::lock_guard<std::mutex> hold(gLock);
  gTakesJob = takes;
}

extern "C" __attribute__((visibility("default"))) void IPCClientStub_Reset() {
  std::lock_guard<std::mutex> hold(gLock);
  gCount = 0;
  gLast = IPCClientStubCall{false, 0};
  gTakesJob = false;
}

// Our stand-in for the IPC client library: it records each call, takes the job and gives back a job over
// it, whose wait is the taken job's (the host's jobs here end their waits themselves). It can also be set
// to give nothing back, or to leave the job with the caller, so every ownership path of the library runs.
#include <atomic>
#include <mutex>

#include "platform/host/channel.h"
#include "platform/stubs/ipcclient/ipc_client.h"
#include "platform/stubs/ipcclient/ipc_client_stub.h"

namespace {
std::mutex gLock;
unsigned gCount = 0;
IPCClientStubCall gLast{false, 0};
IPCClientStubMode gMode = kIPCClientStubGivesJob;

// The job given back: owns the taken one and answers for it.
class TimedJob final : public CallReply {
 public:
  explicit TimedJob(std::unique_ptr<CallReply> inner) : inner_(std::move(inner)) {}
  ~TimedJob() override = default;
  Common::Error GetResult(int selector) override { return inner_->GetResult(selector); }
  Common::Error SetHandler(JobManagement::JobHandler* handler) override { return inner_->SetHandler(handler); }
  Common::Error Cancel() override { return inner_->Cancel(); }

 private:
  std::unique_ptr<CallReply> inner_;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) void IPCClient_SetJobTimeout(
    std::unique_ptr<CallReply>* job, uint32_t timeout, std::unique_ptr<CallReply>* reply) {
  IPCClientStubMode mode;
  {
    std::lock_guard<std::mutex> hold(gLock);
    ++gCount;
    gLast = IPCClientStubCall{job && *job, timeout};
    mode = gMode;
  }
  if (!job || !*job || mode == kIPCClientStubLeavesJob) return;
  std::unique_ptr<CallReply> taken = std::move(*job);
  if (mode == kIPCClientStubGivesJob && reply) *reply = std::make_unique<TimedJob>(std::move(taken));
}

extern "C" __attribute__((visibility("default"))) unsigned IPCClientStub_CallCount() {
  std::lock_guard<std::mutex> hold(gLock);
  return gCount;
}

extern "C" __attribute__((visibility("default"))) IPCClientStubCall IPCClientStub_LastCall() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLast;
}

extern "C" __attribute__((visibility("default"))) void IPCClientStub_SetMode(IPCClientStubMode mode) {
  std::lock_guard<std::mutex> hold(gLock);
  gMode = mode;
}

extern "C" __attribute__((visibility("default"))) void IPCClientStub_Reset() {
  std::lock_guard<std::mutex> hold(gLock);
  gCount = 0;
  gLast = IPCClientStubCall{false, 0};
  gMode = kIPCClientStubGivesJob;
}

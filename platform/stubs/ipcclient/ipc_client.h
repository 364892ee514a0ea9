#pragma once
// The IPC client library's one entry the library imports: shortens the wait of a pending job.
#include <cstdint>
#include <memory>

class CallReply;

extern "C" {
// `job` may be taken by the library (it then owns it); `reply` is empty on entry and may be filled.
void IPCClient_SetJobTimeout(std::unique_ptr<CallReply>* job, uint32_t timeout, std::unique_ptr<CallReply>* reply);
}

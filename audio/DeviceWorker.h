#pragma once
// The worker-thread steps that the capture and playback devices share: a worker started with its
// kill event reset, and a worker ended by its kill event and waited for in rounds, so that a
// worker that is still running is never freed under it (nor its device).
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>

// UI thread, device mutex held (the devices' CreateWorkThread). False when a worker already
// exists, or when none could be started (the kill event is then set again).
bool BeginDeviceWorker(std::unique_ptr<CWorkerThread>& worker, CEvent& killEvent, std::function<void()> body);

// UI thread, device mutex not held (the devices' TerminateWorkThread). Sets the kill event and
// waits for the worker in rounds of waitMs, tracing "<name> WaitForSingleObject res: 0x%08x" to
// source after each round (once, with WAIT_FAILED, when there is no worker); then frees it.
void EndDeviceWorker(std::unique_ptr<CWorkerThread>& worker, CEvent& killEvent, std::uint32_t waitMs,
                     const char* source, const char* name);

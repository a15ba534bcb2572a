#include "audio/DeviceWorker.h"

#include "platform/Trace.h"

bool BeginDeviceWorker(std::unique_ptr<CWorkerThread>& worker, CEvent& killEvent, std::function<void()> body) {
    if (worker) {
        return false;
    }
    killEvent.Reset();
    worker = CWorkerThread::Begin(std::move(body));
    if (!worker) {
        killEvent.Set();
        return false;
    }
    return true;
}

void EndDeviceWorker(std::unique_ptr<CWorkerThread>& worker, CEvent& killEvent, std::uint32_t waitMs,
                     const char* source, const char* name) {
    killEvent.Set();
    std::uint32_t result = worker ? worker->Wait(waitMs) : WAIT_FAILED; // no worker: nothing to wait for
    QTRACE(source, "%s WaitForSingleObject res: 0x%08x\n", name, result);
    // A worker that is still running uses its device: it is never freed under it.
    while (result == WAIT_TIMEOUT) {
        result = worker->Wait(waitMs);
        QTRACE(source, "%s WaitForSingleObject res: 0x%08x\n", name, result);
    }
    worker.reset();
}

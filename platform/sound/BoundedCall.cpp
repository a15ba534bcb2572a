#include "platform/sound/BoundedCall.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Completion {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

} // namespace

bool RunBounded(std::function<void()> work, std::uint32_t limitMs) {
    auto completion = std::make_shared<Completion>();
    auto call = std::make_shared<std::function<void()>>(std::move(work));
    std::thread thread;
    try {
        thread = std::thread([completion, call] {
            (*call)();
            *call = nullptr; // what the work owns goes before the caller hears that it finished
            std::lock_guard<std::mutex> guard(completion->lock);
            completion->done = true;
            completion->finished.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the call is made here, unbounded, rather than not at all.
        (*call)();
        return true;
    }
    call.reset(); // from here on the thread alone owns the work
    std::unique_lock<std::mutex> lock(completion->lock);
    const bool done =
        completion->finished.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return completion->done; });
    lock.unlock();
    if (done) {
        thread.join();
    } else {
        thread.detach();
    }
    return done;
}

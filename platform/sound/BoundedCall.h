#pragma once
// A backend call that may never return: a sound library whose server died under a stream can
// block for good in its stop or close call. Such a call runs on a thread of its own, and the
// caller waits for it only a bounded time.
#include <cstdint>
#include <functional>

// Runs work on a new thread and waits up to limitMs for it to finish. True when it finished in
// time (the thread is joined). False when it did not: the thread then goes on alone, detached,
// with whatever work holds, and frees it if it ever finishes; the caller must not touch anything
// work uses. Where no thread can be started, work runs on the calling thread. Any thread.
bool RunBounded(std::function<void()> work, std::uint32_t limitMs);

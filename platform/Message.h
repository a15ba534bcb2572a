#pragma once
// The owner-window stand-in: the only way results leave a device's worker thread.
#include <cstdint>

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

inline constexpr UINT WM_USER = 0x0400;

#if defined(_WIN32) && defined(PostMessage)
#undef PostMessage
#endif

// A window that receives posted messages on its own (user-interface) thread.
class CWnd {
public:
    virtual ~CWnd() = default;
    // Queues (message, wParam, lParam) for the owner's thread. Any thread; never blocks and
    // never waits for the receiver; messages posted from one thread arrive in posting order.
    // Returns false when the message could not be queued (the caller then still owns lParam).
    virtual bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

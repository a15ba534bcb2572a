// Waiting for a background process's output: the same on every platform, over each platform's
// ReadSome.
#include "BackgroundProcess.h"

namespace quavix::test {

bool CBackgroundProcess::WaitFor(const std::string& text, std::chrono::milliseconds limit, bool inError) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string& where = inError ? m_Err : m_Out;
    while (where.find(text) == std::string::npos) {
        if (!ReadSome(deadline)) {
            return where.find(text) != std::string::npos;
        }
    }
    return true;
}

bool CBackgroundProcess::WaitUntil(const std::function<bool(const std::string&)>& done,
                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(m_Out)) {
        if (!ReadSome(deadline)) {
            return done(m_Out);
        }
    }
    return true;
}

} // namespace quavix::test

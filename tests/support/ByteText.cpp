/*
 * Shifts out one byte per step: 0x1234 in two bytes gives 34 12 from LeBytes, 12 34 from BeBytes.
 * bytes must not exceed 4.
 */
#include "ByteText.h"

namespace quavix::test {

std::string LeBytes(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

std::string BeBytes(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

} // namespace quavix::test

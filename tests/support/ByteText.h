#pragma once
// Numbers as the bytes of a file or stream header, for tests that write headers by hand.
#include <cstdint>
#include <string>

namespace quavix::test {

// Any thread; no lock. The low `bytes` bytes of v, least significant first.
std::string LeBytes(std::uint32_t v, int bytes);
// Any thread; no lock. The low `bytes` bytes of v, most significant first.
std::string BeBytes(std::uint32_t v, int bytes);

} // namespace quavix::test

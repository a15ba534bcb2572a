#pragma once
// Telling a capture file of network traffic (pcap or pcapng) by its first bytes, without
// libpcap: a build that reads no captures still knows one when it sees it.
//
// Threads: any thread; no state.
#include <cstddef>
#include <cstdint>
#include <string>

// Whether the first bytes of a file are the magic of pcap (either byte order, micro- or
// nanosecond times) or pcapng.
bool IsCaptureMagic(const std::uint8_t* bytes, std::size_t size);
// The same for a regular file by name (standard input "-", FIFOs and devices are not looked
// at: false).
bool IsCaptureFile(const std::string& path);

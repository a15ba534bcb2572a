#pragma once
// The program's store of named resources built into it (wave data is looked up by name with
// type "WAVE", then "WAV"). The program registers its resources at start-up; tests register
// their own. Lookups mirror the steps of an executable's resource section: find, load, size,
// lock; each step can fail on its own.
//
// Threads: any thread; the store takes its own mutex. A registered block never changes: a
// handle stays valid until its resource is registered again or removed, which callers must not
// do while another thread uses the handle.
#include <cstdint>
#include <span>
#include <string_view>

namespace res {

struct Entry;
using HRSRC = const Entry*;   // a found resource
using HGLOBAL = const Entry*; // a loaded resource

// Adds a copy of bytes under (name, type), replacing one registered before. Any thread; store mutex.
void Register(std::string_view name, std::string_view type, std::span<const std::uint8_t> bytes);
// Removes (name, type); false when it was not there. Any thread; store mutex.
bool Unregister(std::string_view name, std::string_view type);

// Nothing when the name or type is missing or unknown. Any thread; store mutex.
HRSRC Find(const char* name, const char* type);
// Any thread; no lock (a registered block is immutable).
HGLOBAL Load(HRSRC resource);
std::uint32_t SizeOf(HRSRC resource); // 0 for nothing
const std::uint8_t* Lock(HGLOBAL loaded);

} // namespace res

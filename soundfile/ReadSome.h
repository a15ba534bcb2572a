#pragma once
// Reading a stream as it comes: what a pipe holds now rather than a full buffer, so that a
// live pipe's sound is decoded while the pipe stays open.
//
// Threads: the thread that owns the stream; no lock.
#include <cstddef>
#include <cstdio>

// Up to bytes from in: waits until at least one byte is there, then takes what is there. 0 at
// the end of the input or on a failure (then ferror-like: failed is set). A stream with a
// descriptor is read through it, so nothing may have been read through the FILE before; one
// without (fmemopen) is read with fread.
std::size_t ReadSome(std::FILE* in, void* buffer, std::size_t bytes, bool& failed);

#pragma once
// quavix-decode's way into network captures: a file whose first bytes are a pcap or pcapng
// magic is decoded by the capture decoder instead of the sound-file readers, with the same
// output writer, in batches like any file.
//
// Threads: any one thread per file; nothing shared but what the caller passes.
#include "DecodeOptions.h"
#include "SourceDecoder.h"

#include <functional>
#include <string>
#include <vector>

// Whether path names a capture file (by its magic, not its name).
bool IsCaptureInput(const std::string& path);
// Decodes the capture at path: each stream's press lines together, labelled with the stream
// (and with label, when not empty). flush gets the output after each stream and at the end.
// Lines about what was not decoded go to warnings. Empty when decoded, else why not.
std::string DecodeCapture(const std::string& path, const DecodeOptions& options, const std::string& label,
                          const OutputFlush& flush, SourceProgress* progress,
                          std::vector<std::string>& warnings);

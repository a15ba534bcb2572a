#pragma once
// Decoding from a capture device, and the device list. Main thread; each returns the exit
// status.
#include "DecodeOptions.h"

// Captures until --seconds have passed, or SIGINT or SIGTERM, printing as keys come. A device
// that fails while capturing ends it with one line on standard error and status 2.
int DecodeLive(const DecodeOptions& options);
// Prints "index description" per capture device; an empty list is said on standard error.
int ListDevices();

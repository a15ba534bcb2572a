#pragma once
// Decoding of recorded input: a wave file, or raw 16-bit stereo from standard input. The
// detector is prepared as a device open would prepare it and takes every frame in order.
// Main thread. Each returns the exit status.
#include "DecodeOptions.h"

int DecodeFile(const DecodeOptions& options);
int DecodeStdin(const DecodeOptions& options);

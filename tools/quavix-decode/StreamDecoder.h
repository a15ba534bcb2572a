#pragma once
// Decoding of recorded input: files (in parallel, printed in order), or standard input,
// headed or headerless. Main thread. Each returns the exit status.
#include "DecodeOptions.h"

int DecodeFiles(const DecodeOptions& options);
int DecodeStdin(const DecodeOptions& options);

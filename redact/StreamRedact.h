#pragma once
// A stream from a descriptor to a descriptor: a WAV (header passed on unchanged) or headerless
// samples, masked by CStreamRedactor; what each read makes due is written at once.
//
// The calling thread only; it blocks in read and write.
#include "redact/StreamRedactor.h"
#include "redact/WavStreamHeader.h"

#include <functional>
#include <optional>
#include <string>

// raw: the format of headerless samples; none: a WAV header comes first. Empty at the end of the
// input, else why the stream stopped (what was read before is written first).
std::string RedactStream(int in, int out, const std::optional<WavStreamFormat>& raw, const RedactSettings& settings,
                         const std::function<void(const RedactSpan&, std::uint32_t rate)>& onSpan);

#pragma once
// Drives the wave reader over one input, as the fuzzer and the regression replay both do.
#include <cstddef>
#include <cstdint>

// Opens the bytes as an embedded wave resource (the in-memory path), then reads through the
// data with and without looping, in runs of several sizes. Any outcome but a crash is fine.
void ReadWaveInput(const std::uint8_t* data, std::size_t size);

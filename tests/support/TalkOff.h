#pragma once
// Material that must give no key: speech from espeak-ng and synthesised music, as mono
// signed 16-bit samples.
#include <cstdint>
#include <string>
#include <vector>

namespace quavix::test {

// The path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name);

// Speaks text with espeak-ng's voice (e.g. "en+f3", "de", "ru"); false when espeak-ng is
// missing or fails. rate is espeak-ng's own (22050 Hz).
bool Speak(const std::string& voice, const std::string& text, std::vector<std::int16_t>& mono, std::uint32_t& rate);

// Resamples mono by linear interpolation (enough for talk-off material).
std::vector<std::int16_t> Resample(const std::vector<std::int16_t>& mono, std::uint32_t from, std::uint32_t to);

enum class Instrument { Organ, Piano, Strings, Flute };

// Seconds of chords and melody on an additive-synthesis instrument at a rate: equal-tempered
// notes from C5 to C7, so that some lie within a few per cent of the keys' tones, with the
// instrument's harmonics, envelope and vibrato. Peaks near -6 dBFS.
std::vector<std::int16_t> SynthMusic(Instrument instrument, std::uint32_t rate, double seconds, std::uint32_t seed);

} // namespace quavix::test

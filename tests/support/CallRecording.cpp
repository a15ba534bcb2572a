/*
 * Builds a call as tracks of doubles, full scale at 1.0, then turns them into 16-bit frames. The
 * caller's track grows by appending phrases, pauses and keys in turn, so the track's length before
 * a key is that key's start in tones. The agent's track is brought to the same length before the
 * keys leak into it. Noise goes on last, from a fixed seed, so that it repeats from run to run.
 */
#include "CallRecording.h"

#include "TalkOff.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quavix::test {

namespace {

constexpr double kPi = 3.141592653589793;

// seed matters only for the notes played when Speak fails.
std::vector<double> Phrase(const std::string& text, std::uint32_t rate, std::uint32_t seed) {
    std::vector<std::int16_t> mono;
    std::uint32_t spoken = 0;
    if (Speak("en", text, mono, spoken)) {
        mono = Resample(mono, spoken, rate);
    } else {
        mono = SynthMusic(Instrument::Flute, rate, 1.5, seed);
    }
    // Starts at 1 so that silence or an empty phrase does not divide by zero.
    int peak = 1;
    for (std::int16_t v : mono) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    std::vector<double> out(mono.size());
    const double scale = 0.5 / peak; // speech peaks at -6 dBFS
    std::transform(mono.begin(), mono.end(), out.begin(), [&](std::int16_t v) { return v * scale; });
    return out;
}

// Mixes into what the track holds and lengthens it only when the key runs past its end. amplitude
// is for each of the two tones, so their sum can reach twice that.
void AddKey(std::vector<double>& track, std::size_t at, char key, std::size_t frames, std::uint32_t rate,
            double amplitude) {
    double row = 0;
    double col = 0;
    KeyTones(key, row, col);
    if (track.size() < at + frames) {
        track.resize(at + frames, 0.0);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        track[at + i] += amplitude * (std::sin(2 * kPi * row * t) + std::sin(2 * kPi * col * t));
    }
}

} // namespace

double CallRecording::keySeconds() const {
    double total = 0;
    for (const ToneSpan& t : tones) {
        total += static_cast<double>(t.end - t.begin) / rate;
    }
    return total;
}

CallRecording MakeCallRecording(int channels, std::uint32_t rate, double longKeyMs) {
    CallRecording call;
    call.rate = rate;
    call.channels = channels;
    // Rounded to whole frames: 90 ms at 8000 Hz is 720.
    const auto ms = [rate](double v) { return static_cast<std::size_t>(std::lround(v * rate / 1000.0)); };
    const double keyAmplitude = std::pow(10.0, -12.0 / 20.0); // each tone -12 dBFS
    std::vector<double> caller;
    const auto append = [&](const std::vector<double>& part) { caller.insert(caller.end(), part.begin(), part.end()); };
    const auto keys = [&](const std::string& sequence, double toneMs, double gapMs) {
        for (std::size_t k = 0; k < sequence.size(); ++k) {
            // Only the sequence "0" is held for longKeyMs; its toneMs is not used.
            const double length = k + 1 == sequence.size() && sequence == "0" ? longKeyMs : toneMs;
            const std::size_t at = caller.size();
            AddKey(caller, at, sequence[k], ms(length), rate, keyAmplitude);
            // end is exclusive and leaves out the gap that follows.
            call.tones.push_back({at, at + ms(length)});
            call.keys += sequence[k];
            caller.resize(caller.size() + ms(gapMs), 0.0);
        }
    };
    append(Phrase("Please key in your card number now.", rate, 1));
    caller.resize(caller.size() + ms(150), 0.0);
    keys("4929", 90, 70);
    append(Phrase("And the expiry date.", rate, 2));
    caller.resize(caller.size() + ms(120), 0.0);
    keys("1234#*", 70, 55);
    keys("0", 70, 150);
    append(Phrase("Thank you, that is all.", rate, 3));
    std::vector<double> agent;
    if (channels > 1) {
        agent = Phrase("Hello, this is the card service, how can I help you today?", rate, 4);
        // Every tone span must lie within the agent's track before the leak loop indexes it.
        agent.resize(caller.size(), 0.0);
        // A factor of about 0.05, which puts each leaked tone at -38 dBFS.
        const double leak = std::pow(10.0, -26.0 / 20.0);
        for (const ToneSpan& t : call.tones) {
            for (std::size_t i = t.begin; i < t.end; ++i) {
                agent[i] += leak * caller[i];
            }
        }
    }
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, -55.0 / 20.0));
    const auto sample = [&](double v) {
        // Clamped before the narrowing, so a loud sum saturates instead of wrapping. Each call
        // draws new noise, so the two channels' noise differs.
        return static_cast<std::int16_t>(std::clamp(std::lround((v + noise(random)) * 32767.0), -32768L, 32767L));
    };
    for (std::size_t i = 0; i < caller.size(); ++i) {
        call.frames.push_back(sample(caller[i]));
        if (channels > 1) {
            call.frames.push_back(sample(i < agent.size() ? agent[i] : 0.0));
        }
    }
    return call;
}

// channels must be above 0, or the loop would not advance.
std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& frames, int channels, int c) {
    std::vector<std::int16_t> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < frames.size(); i += static_cast<std::size_t>(channels)) {
        out.push_back(frames[i]);
    }
    return out;
}

} // namespace quavix::test

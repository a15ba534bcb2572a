#include "KeyWatcher.h"

#include "soundfile/SampleScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Frames converted at a time: a stack of work that stays in the cache.
constexpr std::size_t kFramesPerStep = 4096;

std::size_t SampleBytes(WatchFormat format) {
    return format == WatchFormat::S16 ? 2 : format == WatchFormat::F64 ? 8 : 4;
}

// The frame at which an event was known: a beginning at its start, the rest at their end.
std::uint64_t KnownAt(const WatchedEvent& e) {
    return e.event.kind == PressEvent::Begin ? e.event.press.startFrame : e.event.press.endFrame;
}

} // namespace

CKeyWatcher::CKeyWatcher(WatchFormat format, int channels, std::uint32_t rate, const WatchSettings& settings)
    : m_Format(format), m_Channels(channels), m_Rate(rate), m_EachChannel(settings.eachChannel),
      m_Averaged(!settings.eachChannel && channels > 2) {
    const int lanes = settings.eachChannel ? channels : 1;
    for (int c = 0; c < lanes; ++c) {
        const int pick = settings.eachChannel ? c : -1;
        m_Lanes.push_back(
            std::make_unique<CPressDecoder>(rate, m_Averaged ? 1 : channels, pick, settings.rule));
        if (settings.beginnings) {
            m_Lanes.back()->WatchBeginnings();
        }
    }
    m_Samples.resize(kFramesPerStep * static_cast<std::size_t>(channels));
    if (m_Averaged) {
        m_Mixed.resize(kFramesPerStep);
    }
}

CKeyWatcher::~CKeyWatcher() = default;

void CKeyWatcher::Take(const void* samples, std::size_t frames) {
    const auto* bytes = static_cast<const std::uint8_t*>(samples);
    const auto channels = static_cast<std::size_t>(m_Channels);
    while (frames > 0) {
        const std::size_t n = std::min(frames, kFramesPerStep);
        ToSample16(bytes, n * channels);
        if (m_Averaged) {
            Average(n);
            m_Lanes[0]->Take(m_Mixed.data(), n);
        } else {
            for (auto& lane : m_Lanes) {
                lane->Take(m_Samples.data(), n);
            }
        }
        m_Frames += n;
        bytes += n * channels * SampleBytes(m_Format);
        frames -= n;
    }
}

void CKeyWatcher::Finish() {
    for (auto& lane : m_Lanes) {
        lane->Finish();
    }
}

std::vector<WatchedEvent> CKeyWatcher::TakeEvents() {
    std::vector<WatchedEvent> events;
    for (std::size_t l = 0; l < m_Lanes.size(); ++l) {
        const int channel = m_EachChannel ? static_cast<int>(l) + 1 : 0;
        for (const PressEvent& e : m_Lanes[l]->TakeEvents()) {
            events.push_back(WatchedEvent{e, channel});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const WatchedEvent& a, const WatchedEvent& b) { return KnownAt(a) < KnownAt(b); });
    return events;
}

// The samples of values as the sound-file readers make them 16-bit (memcpy: a buffer's bytes
// carry no promise of alignment).
void CKeyWatcher::ToSample16(const void* samples, std::size_t values) {
    const auto* bytes = static_cast<const std::uint8_t*>(samples);
    std::int16_t* out = m_Samples.data();
    for (std::size_t i = 0; i < values; ++i) {
        switch (m_Format) {
        case WatchFormat::S16:
            std::memcpy(&out[i], bytes + 2 * i, 2);
            break;
        case WatchFormat::S32: {
            std::int32_t v = 0;
            std::memcpy(&v, bytes + 4 * i, 4);
            out[i] = Int32ToSample16(v);
            break;
        }
        case WatchFormat::F32: {
            float v = 0;
            std::memcpy(&v, bytes + 4 * i, 4);
            out[i] = FloatToSample16(static_cast<double>(v));
            break;
        }
        case WatchFormat::F64: {
            double v = 0;
            std::memcpy(&v, bytes + 8 * i, 8);
            out[i] = FloatToSample16(v);
            break;
        }
        }
    }
}

// Each frame's channels averaged, rounded to the nearest: a key on every channel keeps its
// level, a key on one of n channels loses 20 log10 n dB, which the validator's ratios ignore.
void CKeyWatcher::Average(std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_Channels);
    for (std::size_t f = 0; f < frames; ++f) {
        std::int64_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += m_Samples[f * channels + c];
        }
        m_Mixed[f] =
            static_cast<std::int16_t>(std::lround(static_cast<double>(sum) / static_cast<double>(channels)));
    }
}

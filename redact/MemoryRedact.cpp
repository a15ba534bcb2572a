#include "redact/MemoryRedact.h"

#include "redact/SpanFinder.h"
#include "redact/SpanMasker.h"

#include <algorithm>
#include <cstring>

namespace {

class CMemorySource : public ISoundSource {
public:
    CMemorySource(const std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate)
        : m_Frames(frames), m_Count(count), m_Channels(channels), m_Rate(rate) {}
    std::uint32_t Rate() const override { return m_Rate; }
    int Channels() const override { return m_Channels; }
    std::uint64_t FrameTotal() const override { return m_Count; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        const std::size_t n = std::min(frames, m_Count - m_At);
        const auto width = static_cast<std::size_t>(m_Channels);
        std::copy(m_Frames + m_At * width, m_Frames + (m_At + n) * width, samples);
        m_At += n;
        return n;
    }
    std::string Error() const override { return {}; }
    std::string Describe() const override { return "samples in memory"; }

private:
    const std::int16_t* m_Frames;
    std::size_t m_Count;
    std::size_t m_At = 0;
    int m_Channels;
    std::uint32_t m_Rate;
};

} // namespace

RedactedSamples RedactSamples(const std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                              const RedactSettings& settings) {
    RedactedSamples result;
    if (channels < 1 || (frames == nullptr && count > 0)) {
        result.error = "no channels";
        return result;
    }
    CMemorySource source(frames, count, channels, rate);
    FoundSpans found;
    if (result.error = FindSpans(source, settings, found); !result.error.empty()) {
        return result;
    }
    result.samples.assign(frames, frames + count * static_cast<std::size_t>(channels));
    CSpanMasker masker(SampleCoding::S16le, channels, settings.fill); // little-endian hosts
    masker.Apply(reinterpret_cast<std::uint8_t*>(result.samples.data()), 0, count, found.masks);
    result.spans = std::move(found.spans);
    result.presses = found.presses;
    return result;
}

/*
 * Wraps the caller's frames in a sound source, lets FindSpans look for keys through it, and only
 * then overwrites the same memory. One template serves both sample types: AsSample16 gives the
 * search its 16-bit view, while CodingOf tells the masker how the frames are really stored.
 * RedactSamples makes a copy first and has that masked in place.
 */
#include "redact/MemoryRedact.h"

#include "redact/SpanFinder.h"
#include "redact/SpanMasker.h"
#include "soundfile/SampleScale.h"
#include "wavefile/ChannelLimit.h"

#include <algorithm>

namespace {

std::int16_t AsSample16(std::int16_t v) {
    return v;
}

std::int16_t AsSample16(double v) {
    return FloatToSample16(v);
}

// Frames in memory as a sound source of 16-bit samples.
template <typename Sample>
class CMemorySource final : public ISoundSource {
public:
    // Borrows the frames without copying them, so they have to outlive the source.
    CMemorySource(const Sample* frames, std::size_t count, int channels, std::uint32_t rate)
        : m_Frames(frames), m_Count(count), m_Channels(channels), m_Rate(rate) {}
    std::uint32_t Rate() const override { return m_Rate; }
    int Channels() const override { return m_Channels; }
    std::uint64_t FrameTotal() const override { return m_Count; }
    // Gives at most what is left: 1000 frames asked for in pieces of 512 come as 512, 488 and then
    // 0. Counts are in frames, hence the factor of the channel count on every position.
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        const std::size_t n = std::min(frames, m_Count - m_At);
        const auto width = static_cast<std::size_t>(m_Channels);
        std::transform(m_Frames + m_At * width, m_Frames + (m_At + n) * width, samples,
                       [](Sample v) { return AsSample16(v); });
        m_At += n;
        return n;
    }
    std::string Error() const override { return {}; }
    std::string Describe() const override { return "samples in memory"; }

private:
    const Sample* m_Frames;
    std::size_t m_Count;
    std::size_t m_At = 0;
    int m_Channels;
    std::uint32_t m_Rate;
};

// Host order: every host this builds for is little-endian.
SampleCoding CodingOf(const std::int16_t*) {
    return SampleCoding::S16le;
}

// The pointer serves only to choose the overload by its type. Doubles are masked as doubles, so a
// value outside the spans never takes the detour through 16 bits.
SampleCoding CodingOf(const double*) {
    return SampleCoding::Double;
}

template <typename Sample>
RedactReport MaskInPlace(Sample* frames, std::size_t count, int channels, std::uint32_t rate,
                         const RedactSettings& settings) {
    RedactReport report;
    // A null pointer is accepted only with a count of 0.
    if (channels < 1 || (frames == nullptr && count > 0)) {
        report.error = "no channels";
        return report;
    }
    if (channels > kMaxChannels) { // a validator each: refused before any is made
        report.error = TooManyChannels(channels);
        return report;
    }
    CMemorySource<Sample> source(frames, count, channels, rate);
    FoundSpans found;
    // The search has to be complete before the first sample is masked: a failure halfway would
    // otherwise leave the caller's buffer partly overwritten.
    if (report.error = FindSpans(source, settings, found); !report.error.empty()) {
        return report;
    }
    const CSpanMasker masker(CodingOf(frames), channels, settings.fill);
    masker.Apply(reinterpret_cast<std::uint8_t*>(frames), 0, count, found.masks);
    report.spans = std::move(found.spans);
    report.presses = found.presses;
    report.suspects = found.suspects;
    report.masked = std::move(found.masked);
    return report;
}

} // namespace

RedactedSamples RedactSamples(const std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                              const RedactSettings& settings) {
    RedactedSamples result;
    // Checked here too, because the copy below comes before the check in MaskInPlace: a channel
    // count of -1 would become a huge size_t in the multiplication.
    if (channels < 1 || (frames == nullptr && count > 0)) {
        result.error = "no channels";
        return result;
    }
    result.samples.assign(frames, frames + count * static_cast<std::size_t>(channels));
    // Assigns the report part of the result alone; the samples, being masked by this very call,
    // stay where they are.
    static_cast<RedactReport&>(result) = RedactInPlace(result.samples.data(), count, channels, rate, settings);
    if (!result.error.empty()) {
        // On an error the copy is still unmasked, so it is not handed back.
        result.samples.clear();
    }
    return result;
}

RedactReport RedactInPlace(std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                           const RedactSettings& settings) {
    return MaskInPlace(frames, count, channels, rate, settings);
}

RedactReport RedactInPlace(double* frames, std::size_t count, int channels, std::uint32_t rate,
                           const RedactSettings& settings) {
    return MaskInPlace(frames, count, channels, rate, settings);
}

/*
 * Gives each channel a validator of its own and gathers what it reports. Take doubles a channel's
 * samples into stereo and passes them on; the validator reports through OnKeyPress on its Lane,
 * which appends to the list that Presses returns. One stereo buffer serves the channels in turn.
 */
#include "redact/PressFinder.h"

#include "wavefile/ChannelLimit.h"

#include <algorithm>
#include <stdexcept>

struct CPressFinder::Lane final : IKeyPressSink {
    explicit Lane(std::uint32_t rate) { validator.Restart(rate); }
    void OnKeyPress(const CKeyPress& press) override { presses.push_back(press); }

    CKeyValidator validator{this};
    std::vector<CKeyPress> presses;
};

const std::int16_t* ChannelAsStereo(const std::int16_t* frames, std::size_t count, std::size_t channels,
                                    std::size_t c, std::vector<std::int16_t>& stereo) {
    // The buffer grows but never shrinks, so it may be longer than this call fills: callers go by
    // count, not by its size.
    if (stereo.size() < 2 * count) {
        stereo.resize(2 * count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Channel 1 of the frames (10, 20) and (30, 40) comes out as 20, 20, 40, 40.
        stereo[2 * i] = stereo[2 * i + 1] = frames[i * channels + c];
    }
    return stereo.data();
}

CPressFinder::CPressFinder(int channels, std::uint32_t rate) {
    if (channels > kMaxChannels) {
        throw std::length_error(TooManyChannels(channels)); // the readers refuse such counts first
    }
    for (int c = 0; c < channels; ++c) {
        // Each validator is given its Lane's address, so the Lanes are held by pointer and stay
        // put as the vector grows.
        m_Lanes.push_back(std::make_unique<Lane>(rate));
    }
}

// Defined here because unique_ptr can delete a Lane only where the type is complete.
CPressFinder::~CPressFinder() = default;

void CPressFinder::Take(const std::int16_t* frames, std::size_t count) {
    for (std::size_t c = 0; c < m_Lanes.size(); ++c) {
        // Read as the left: its own sound at its own level.
        m_Lanes[c]->validator.TakeFrames(ChannelAsStereo(frames, count, m_Lanes.size(), c, m_Stereo), count, 1);
    }
}

void CPressFinder::Finish() {
    for (auto& lane : m_Lanes) {
        lane->validator.Finish();
    }
}

const std::vector<CKeyPress>& CPressFinder::Presses(int c) const {
    // A later press may move the elements as the vector grows, so pointers to them must not be
    // kept across Take or Finish.
    return m_Lanes[static_cast<std::size_t>(c)]->presses;
}

std::size_t CPressFinder::PressCount() const {
    std::size_t n = 0;
    for (const auto& lane : m_Lanes) {
        n += lane->presses.size();
    }
    return n;
}

int CPressFinder::PendingPress(int c, std::uint64_t& first, std::uint64_t& end) const {
    return m_Lanes[static_cast<std::size_t>(c)]->validator.PendingPress(first, end);
}

std::uint64_t CPressFinder::LatencyFrames() const {
    // The validators were all started at the same rate, so the first answers for every channel.
    return m_Lanes.empty() ? 0 : m_Lanes.front()->validator.GetLatencyFrames();
}

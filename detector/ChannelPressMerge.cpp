#include "detector/ChannelPressMerge.h"

#include "detector/KeyValidator.h"

#include <algorithm>

namespace {

bool SamePress(const CKeyPress& a, const CKeyPress& b) {
    return a.key == b.key && a.startFrame < b.endFrame && b.startFrame < a.endFrame;
}

double Level(const CKeyPress& p) {
    return (p.rowDbfs + p.colDbfs) / 2;
}

std::uint64_t LatencyAt(std::uint32_t rate) {
    CKeyValidator validator(nullptr);
    validator.Restart(rate);
    return validator.GetLatencyFrames();
}

} // namespace

CChannelPressMerge::CChannelPressMerge(int channels, std::uint32_t rate)
    : m_Channels(channels), m_Latency(LatencyAt(rate)) {}

void CChannelPressMerge::Add(int c, const CKeyPress& press) {
    const Held held{press, c};
    const auto at = std::upper_bound(m_Held.begin(), m_Held.end(), held, [](const Held& a, const Held& b) {
        return a.press.startFrame != b.press.startFrame ? a.press.startFrame < b.press.startFrame : a.c < b.c;
    });
    m_Held.insert(at, held);
}

// The held press at first with the first press of each other channel that sounds the same key
// at the same time: one press heard on several channels (indices in ascending order).
std::vector<std::size_t> CChannelPressMerge::Group(std::size_t first) const {
    std::vector<std::size_t> group{first};
    std::vector<bool> taken(static_cast<std::size_t>(m_Channels), false);
    taken[static_cast<std::size_t>(m_Held[first].c)] = true;
    for (std::size_t i = first + 1; i < m_Held.size(); ++i) {
        const auto c = static_cast<std::size_t>(m_Held[i].c);
        if (!taken[c] && SamePress(m_Held[first].press, m_Held[i].press)) {
            taken[c] = true;
            group.push_back(i);
        }
    }
    return group;
}

// Whether no channel can still report a press that belongs to the group: each has taken the
// frames in which the validator reports a press that ends with the group, and none has a press
// in progress that began before the group's end.
bool CChannelPressMerge::Settled(const std::vector<std::size_t>& group, std::uint64_t frames,
                                 const std::vector<std::uint64_t>& pendingFirst) const {
    std::uint64_t end = 0;
    for (std::size_t i : group) {
        end = std::max(end, m_Held[i].press.endFrame);
    }
    if (frames != kNone && frames < end + m_Latency) {
        return false;
    }
    return std::all_of(pendingFirst.begin(), pendingFirst.end(), [end](std::uint64_t f) { return f >= end; });
}

CChannelPress CChannelPressMerge::Merged(const std::vector<std::size_t>& group) const {
    std::size_t strongest = group.front();
    for (std::size_t i : group) {
        if (Level(m_Held[i].press) > Level(m_Held[strongest].press)) {
            strongest = i;
        }
    }
    const double level = Level(m_Held[strongest].press);
    const bool own = std::all_of(group.begin(), group.end(), [&](std::size_t i) {
        return i == strongest || level - Level(m_Held[i].press) >= kOwnChannelDb;
    });
    return {m_Held[strongest].press, own ? m_Held[strongest].c + 1 : 0};
}

std::vector<CChannelPress> CChannelPressMerge::Take(std::uint64_t frames,
                                                    const std::vector<std::uint64_t>& pendingFirst) {
    // No channel reports a press that starts before this any more: a press in progress starts
    // inside its first window, one not yet begun in a window not yet judged, which ends within
    // the frames taken so far (a latency is more than a window and a sub-block).
    std::uint64_t earliest = frames == kNone ? kNone : frames - std::min(frames, m_Latency);
    for (std::uint64_t f : pendingFirst) {
        earliest = std::min(earliest, f);
    }
    std::vector<CChannelPress> settled;
    while (!m_Held.empty() && m_Held.front().press.startFrame <= earliest) {
        const std::vector<std::size_t> group = Group(0);
        if (!Settled(group, frames, pendingFirst)) {
            break;
        }
        settled.push_back(Merged(group));
        for (auto i = group.rbegin(); i != group.rend(); ++i) {
            m_Held.erase(m_Held.begin() + static_cast<std::ptrdiff_t>(*i));
        }
    }
    return settled;
}

std::vector<CChannelPress> CChannelPressMerge::Finish() {
    return Take(kNone, std::vector<std::uint64_t>(static_cast<std::size_t>(m_Channels), kNone));
}

#pragma once
// Key presses from a capture file of network traffic (pcap or pcapng, read by libpcap): the
// UDP datagrams taken apart, SIP/SDP noted, RTP streams found and each decoded by CRtpStream.
// A stream that goes quiet is finished, handed to the sink and freed, so memory follows the
// number of streams alive at once, not the capture's length.
//
// Threads: Run on one thread; the sink is called on it. Progress may be read from any thread.
#include "netcapture/CaptureMagic.h"
#include "netcapture/CapturePress.h"
#include "netcapture/StreamId.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ICaptureSink {
public:
    // A stream ended (went quiet, or the capture did): its presses in order of start.
    virtual void OnStream(const CStreamId& stream, const std::vector<CCapturePress>& presses) = 0;
    // A line about what could not be decoded (cut packets, fragments, a codec, ...).
    virtual void OnWarning(const std::string& line) = 0;

protected:
    ~ICaptureSink() = default;
};

// Where Run reports how far it got, for a progress line on another thread (either may be null).
struct CCaptureProgress {
    std::atomic<std::uint64_t>* bytes = nullptr; // of the file read so far
    std::atomic<std::uint64_t>* total = nullptr; // the file's size
};

class CCaptureDecoder {
public:
    // A stream without a packet for this long (capture time) has ended; one not (or not yet)
    // taken for RTP is forgotten sooner, so that other UDP traffic costs little memory.
    static constexpr std::int64_t kQuietNs = 10'000'000'000;
    static constexpr std::int64_t kQuietOtherNs = 2'000'000'000;
    // SDP endpoints unused for this long are forgotten.
    static constexpr std::int64_t kSessionQuietNs = 600'000'000'000;

    explicit CCaptureDecoder(ICaptureSink& sink);
    ~CCaptureDecoder();
    CCaptureDecoder(const CCaptureDecoder&) = delete;
    CCaptureDecoder& operator=(const CCaptureDecoder&) = delete;

    // Decodes the capture at path to its end. Empty when it was a capture with packets, else
    // why not (cannot open, not a capture, no packets). A capture cut short, cut packets,
    // fragments or an unknown link type are warnings: what could be read is decoded.
    std::string Run(const std::string& path, CCaptureProgress progress = {});

    // Streams alive at most at once during the last Run (for the bench and the tests).
    std::size_t PeakStreams() const { return m_PeakStreams; }

private:
    struct State;
    State* m_State = nullptr;
    ICaptureSink& m_Sink;
    std::size_t m_PeakStreams = 0;
};

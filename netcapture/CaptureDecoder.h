#pragma once
// Key presses from a capture file of network traffic (pcap or pcapng, read by libpcap): the
// UDP datagrams taken apart, SIP/SDP noted, RTP streams found and each decoded by CRtpStream.
// A stream that goes quiet is finished, handed to the sink and freed.
//
// Memory follows the streams alive at once, never the capture's length, and there are at most
// kMaxStreams of them: a stream not yet taken for RTP costs a few hundred bytes and the few
// packets it has had; one taken for RTP about 20 KB (its reorder ring of 64 packets, the
// validator of its audio) and the packets its ring holds. At the limit the oldest streams not
// taken for RTP are dropped to make room (a quarter of the limit at a time); when fewer can go
// (the streams alive are RTP), the packets of new streams are dropped until the next sweep for
// quiet ones (a second of capture time later). Either is said in one warning at the end. So the most a capture can cost is about kMaxStreams RTP streams with
// full rings, whatever its size; the SIP/SDP endpoints noted are forgotten after
// kSessionQuietNs unused.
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
    // The most streams alive at once.
    static constexpr std::size_t kMaxStreams = 20000;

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
    // Samples given to the validators during the last Run, sound and filled gaps alike (for
    // the bench and the tests: the work a capture costs).
    std::uint64_t SamplesDecoded() const { return m_SamplesDecoded; }

private:
    struct State;
    State* m_State = nullptr;
    ICaptureSink& m_Sink;
    std::size_t m_PeakStreams = 0;
    std::uint64_t m_SamplesDecoded = 0;
};

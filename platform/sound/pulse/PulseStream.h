#pragma once
// A PulseAudio record or playback stream behind a ring: the server converts to the ring's sample
// format and rate, and hands over data in small fragments so that notifications come on time.
// A record stream is created corked and runs between Start and Stop; a playback stream runs
// from creation on and plays silence while its ring is not playing.
#include "platform/WaveFormat.h"
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundStream.h"
#include "platform/sound/pulse/PulseContext.h"

#include <memory>
#include <string>

class CPulseStream final : public ISoundStream {
public:
    enum class Direction { Record, Playback };

    // Connects a stream to device (empty: the server's default) in format, feeding or draining
    // ring, which must outlive the stream. S_OK; DSERR_BADFORMAT when the server refuses the
    // format; DSERR_NODRIVER when the device or the server is gone; DSERR_GENERIC otherwise.
    // UI thread; takes the loop lock and waits a bounded time.
    static HRESULT Create(std::shared_ptr<CPulseContext> context, Direction direction,
                          const std::string& device, const WAVEFORMATEX& format, CSoundRing& ring,
                          std::unique_ptr<CPulseStream>& stream);
    // UI thread; takes the loop lock. No callback touches the ring after it returns.
    ~CPulseStream() override;

    // UI thread; takes the loop lock. Record: uncorks and waits for the server's answer.
    HRESULT Start() override;
    // UI thread; takes the loop lock and does not wait. Record: corks; playback: drops what the
    // server still holds.
    HRESULT Stop() override;

    // Any thread: the server's sample spec for a wave format; false when it has none.
    static bool ToSampleSpec(const WAVEFORMATEX& format, pa_sample_spec* spec);

private:
    CPulseStream(std::shared_ptr<CPulseContext> context, Direction direction, CSoundRing& ring);
    HRESULT Connect(const std::string& device, const pa_sample_spec& spec);
    void Disconnect();
    static HRESULT ConnectFailure(pa_context* context);
    static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnState(pa_stream* stream, void* self);
    static void OnSuccess(pa_stream* stream, int success, void* self);

    std::shared_ptr<CPulseContext> m_Context; // first: outlives the stream
    const Direction m_Direction;
    CSoundRing& m_Ring;
    pa_stream* m_Stream = nullptr;
};

#pragma once
// A PortAudio input or output stream behind a ring, opened at the ring's rate, channel count and
// sample size on one device. It runs between Start and Stop; PortAudio's callback thread copies.
#include "platform/WaveFormat.h"
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundStream.h"
#include "platform/sound/portaudio/PortAudioLibrary.h"

#include <memory>

class CPortAudioStream final : public ISoundStream {
public:
    enum class Direction { Input, Output };

    // Opens the stream on device, feeding or draining ring, which must outlive the stream.
    // S_OK; DSERR_BADFORMAT when the device refuses the format; DSERR_NODRIVER when the device
    // cannot be opened; DSERR_GENERIC otherwise. UI thread.
    static HRESULT Create(std::shared_ptr<CPortAudioLibrary> library, Direction direction,
                          PaDeviceIndex device, const WAVEFORMATEX& format, CSoundRing& ring,
                          std::unique_ptr<CPortAudioStream>& stream);
    // Aborts and closes; no callback touches the ring after it returns. The owner's thread, one
    // call at a time with Start and Stop (CStreamedRing runs them on helper threads); no lock.
    ~CPortAudioStream() override;

    // As the destructor. DSERR_NODRIVER when the device has gone away. May block for good when
    // the server dies while it starts: the owner bounds its wait.
    HRESULT Start() override;
    // As the destructor: aborts at once (nothing is drained).
    HRESULT Stop() override;

    // Any thread: the PortAudio sample format of a wave format; 0 when it has none.
    static PaSampleFormat ToSampleFormat(const WAVEFORMATEX& format);

private:
    CPortAudioStream(std::shared_ptr<CPortAudioLibrary> library, Direction direction, CSoundRing& ring,
                     std::uint32_t frameBytes);
    static HRESULT ToResult(PaError error);
    static int OnAudio(const void* input, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* self);
    static void OnFinished(void* self);
    // Any thread: what a callback whose flags report lost data (lost: those flags) hands over.
    static CallbackData Health(PaStreamCallbackFlags lost);

    std::shared_ptr<CPortAudioLibrary> m_Library; // first: outlives the stream
    const Direction m_Direction;
    CSoundRing& m_Ring;
    const std::uint32_t m_FrameBytes;
    PaStream* m_Stream = nullptr;
};

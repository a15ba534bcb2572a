/*
 * Moves audio between a ring and a PulseAudio stream. Create checks the format, then Connect sets
 * up the stream under the loop lock and waits until it is ready or has failed. From then on the
 * main loop thread does the work: OnRead fills the ring from a record stream, OnWrite drains it
 * into a playback stream, and OnState marks the ring lost when the stream breaks. Start and Stop
 * cork and uncork a record stream; for playback, Start has nothing to do and Stop flushes.
 */
#include "platform/sound/pulse/PulseStream.h"

#include "platform/sound/SoundFormatCheck.h"

#include <algorithm>

namespace {

// Fragment lengths. A capture fragment near the length of a notification block at 48000 Hz
// (about 21 ms): shorter ones only wake the main loop (and the server's source) more often
// without handing blocks over sooner than the blocks fill.
constexpr std::uint32_t kRecordFragmentMs = 20;
constexpr std::uint32_t kPlaybackLatencyMs = 20;

// At 48000 Hz, 16 bits and two channels, 20 ms are 960 frames of 4 bytes, or 3840 bytes. The
// result is at least one frame, since below 50 Hz the 20 ms would round down to zero.
std::uint32_t BytesFor(const pa_sample_spec& spec, std::uint32_t ms) {
    const std::size_t bytes = pa_usec_to_bytes(pa_usec_t{ms} * PA_USEC_PER_MSEC, &spec);
    return static_cast<std::uint32_t>(std::max(bytes, pa_frame_size(&spec)));
}

} // namespace

// May have written part of spec when it returns false. The channel limit is checked before the
// count is narrowed to 8 bits, where 258 would turn into 2.
bool CPulseStream::ToSampleSpec(const WAVEFORMATEX& format, pa_sample_spec* spec) {
    if (FAILED(CheckPcmFormat(format)) || format.nChannels > PA_CHANNELS_MAX)
        return false;
    switch (format.wBitsPerSample) {
    case 8:
        spec->format = PA_SAMPLE_U8;
        break;
    case 16:
        spec->format = PA_SAMPLE_S16LE;
        break;
    case 24:
        spec->format = PA_SAMPLE_S24LE;
        break;
    default:
        spec->format = PA_SAMPLE_S32LE;
        break;
    }
    spec->rate = format.nSamplesPerSec;
    spec->channels = static_cast<std::uint8_t>(format.nChannels);
    return pa_sample_spec_valid(spec) != 0;
}

CPulseStream::CPulseStream(std::shared_ptr<CPulseContext> context, Direction direction, CSoundRing& ring)
    : m_Context(std::move(context)), m_Direction(direction), m_Ring(ring) {}

// The format is checked before the connection, so a bad format is reported as such even without a
// server. The output pointer is set on success alone.
HRESULT CPulseStream::Create(std::shared_ptr<CPulseContext> context, Direction direction,
                             const std::string& device, const WAVEFORMATEX& format, CSoundRing& ring,
                             std::unique_ptr<CPulseStream>& stream) {
    pa_sample_spec spec;
    if (!ToSampleSpec(format, &spec))
        return DSERR_BADFORMAT;
    if (!context || !context->Ready())
        return DSERR_NODRIVER;
    std::unique_ptr<CPulseStream> made(new CPulseStream(std::move(context), direction, ring));
    const HRESULT hr = made->Connect(device, spec);
    if (SUCCEEDED(hr))
        stream = std::move(made);
    return hr;
}

HRESULT CPulseStream::Connect(const std::string& device, const pa_sample_spec& spec) {
    CPulseLoopLock lock(*m_Context);
    pa_channel_map map;
    // Uses the WAVE channel order, and fills in auxiliary channels for counts that it does not
    // define.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    m_Stream = pa_stream_new(m_Context->Context(), "Quavix", &spec, &map);
    if (m_Stream == nullptr)
        return ConnectFailure(m_Context->Context());
    pa_stream_set_state_callback(m_Stream, &CPulseStream::OnState, this);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server; below, just the one that sets the latency of this
    // direction is replaced.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const char* name = device.empty() ? nullptr : device.c_str();
    // ADJUST_LATENCY asks the server to fit the device's own latency to the requested length, not
    // just the stream's buffer.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | (m_Direction == Direction::Record ? PA_STREAM_START_CORKED : 0));
    int rc;
    if (m_Direction == Direction::Record) {
        attr.fragsize = BytesFor(spec, kRecordFragmentMs);
        pa_stream_set_read_callback(m_Stream, &CPulseStream::OnRead, this);
        rc = pa_stream_connect_record(m_Stream, name, &attr, flags);
    } else {
        attr.tlength = BytesFor(spec, kPlaybackLatencyMs);
        pa_stream_set_write_callback(m_Stream, &CPulseStream::OnWrite, this);
        rc = pa_stream_connect_playback(m_Stream, name, &attr, flags, nullptr, nullptr);
    }
    // The wait also ends when the stream fails, so its state is checked once more to tell ready
    // from broken.
    const bool ready = rc >= 0 &&
                       m_Context->WaitFor(
                           [this] {
                               const pa_stream_state_t state = pa_stream_get_state(m_Stream);
                               return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                           },
                           CPulseContext::kCallTimeoutMs) &&
                       pa_stream_get_state(m_Stream) == PA_STREAM_READY;
    if (ready)
        return S_OK;
    // The error is read before Disconnect, whose libpulse calls could replace it.
    const HRESULT hr = ConnectFailure(m_Context->Context());
    Disconnect();
    return hr;
}

// A dead connection counts as a missing driver whatever the last error says; the error code is
// consulted only while the context is good.
HRESULT CPulseStream::ConnectFailure(pa_context* context) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        return DSERR_NODRIVER;
    switch (pa_context_errno(context)) {
    case PA_ERR_NOENTITY:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_KILLED:
        return DSERR_NODRIVER;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
        return DSERR_BADFORMAT;
    default:
        return DSERR_GENERIC;
    }
}

// Needs the loop lock. The callbacks are cleared first, so an intended disconnect does not reach
// OnState and mark the ring lost. Resetting m_Stream makes a second call harmless, as when the
// destructor follows a failed Connect.
void CPulseStream::Disconnect() {
    if (m_Stream == nullptr)
        return;
    pa_stream_set_state_callback(m_Stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_Stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_Stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_Stream)))
        pa_stream_disconnect(m_Stream);
    pa_stream_unref(m_Stream);
    m_Stream = nullptr;
}

// The lock is released at the end of this body, before m_Context is destroyed. That order matters
// when this stream holds the last reference, because the connection must not end with its lock
// held.
CPulseStream::~CPulseStream() {
    CPulseLoopLock lock(*m_Context);
    Disconnect();
}

HRESULT CPulseStream::Start() {
    if (m_Direction == Direction::Playback)
        return S_OK;
    CPulseLoopLock lock(*m_Context);
    if (pa_stream_get_state(m_Stream) != PA_STREAM_READY)
        return DSERR_NODRIVER;
    pa_operation* op = pa_stream_cork(m_Stream, 0, &CPulseStream::OnSuccess, this);
    if (m_Context->WaitOperation(op, CPulseContext::kCallTimeoutMs))
        return S_OK;
    // Separates a request that failed or timed out on a live connection from a lost server.
    return m_Context->Ready() ? DSERR_GENERIC : DSERR_NODRIVER;
}

HRESULT CPulseStream::Stop() {
    CPulseLoopLock lock(*m_Context);
    // A stream that is already lost has nothing left to stop, so this counts as success.
    if (pa_stream_get_state(m_Stream) != PA_STREAM_READY)
        return S_OK;
    pa_operation* op = m_Direction == Direction::Record ? pa_stream_cork(m_Stream, 1, nullptr, nullptr)
                                                        : pa_stream_flush(m_Stream, nullptr, nullptr);
    // Gives up just this reference; the request still goes to the server.
    if (op != nullptr)
        pa_operation_unref(op);
    return S_OK;
}

void CPulseStream::OnSuccess(pa_stream*, int, void* self) {
    static_cast<CPulseStream*>(self)->m_Context->Signal();
}

void CPulseStream::OnState(pa_stream* stream, void* self) {
    auto* me = static_cast<CPulseStream*>(self);
    // Failed and terminated states both end up here. The signal below also wakes Connect, which
    // waits for this change.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        me->m_Ring.MarkLost();
    me->m_Context->Signal();
}

// Audio callback (the main loop thread): no locks, no allocation, no logging. Only copies the
// captured fragments into the ring; a hole in the stream becomes silence.
void CPulseStream::OnRead(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<CPulseStream*>(self);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean that the buffer is empty. A hole has null data but a length, so it must
        // go on to Produce and be dropped like a fragment.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        me->m_Ring.Produce(data, bytes);
        // Comes after Produce, because the data is valid only until the fragment is dropped.
        pa_stream_drop(stream);
    }
}

// Audio callback (the main loop thread): no locks, no allocation, no logging. Only copies the
// ring's next bytes (silence while it is not playing) into the server's own write buffers.
void CPulseStream::OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
    auto* me = static_cast<CPulseStream*>(self);
    while (bytes > 0) {
        void* data = nullptr;
        // Goes in as the wanted size and comes back as the size of the server's buffer. For 3840
        // bytes and a buffer of 2048, a second round writes the other 1792.
        std::size_t chunk = bytes;
        if (pa_stream_begin_write(stream, &data, &chunk) < 0 || data == nullptr || chunk == 0)
            return;
        // The buffer may also be larger than asked for; without the limit, bytes would wrap below
        // zero and the loop would run on.
        chunk = std::min(chunk, bytes);
        me->m_Ring.Consume(data, chunk);
        if (pa_stream_write(stream, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= chunk;
    }
}

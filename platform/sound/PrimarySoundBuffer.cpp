/*
 * Answers the buffer calls without a stream or a ring behind them. Only SetFormat does real work,
 * passing a format through CheckPcmFormat and then the backend's callback. The other calls return
 * fixed results, apart from Play, which looks at its reserved argument.
 */
#include "platform/sound/PrimarySoundBuffer.h"

#include "platform/sound/SoundFormatCheck.h"

CPrimarySoundBuffer::CPrimarySoundBuffer(std::function<HRESULT(const WAVEFORMATEX&)> canPlay)
    : m_CanPlay(std::move(canPlay)) {}

HRESULT CPrimarySoundBuffer::QueryNotify(ISoundNotify** notify) {
    // A caller that ignores the failure is left with null, not a stale pointer.
    if (notify != nullptr)
        *notify = nullptr;
    return E_NOINTERFACE;
}

HRESULT CPrimarySoundBuffer::SetFormat(const WAVEFORMATEX& format) {
    const HRESULT hr = CheckPcmFormat(format);
    if (FAILED(hr))
        return hr;
    // Calling an empty std::function would throw, so without a callback the PCM check alone
    // decides.
    return m_CanPlay ? m_CanPlay(format) : S_OK;
}

HRESULT CPrimarySoundBuffer::Play(std::uint32_t reserved, std::uint32_t, std::uint32_t) {
    return reserved == 0 ? S_OK : DSERR_INVALIDPARAM;
}

HRESULT CPrimarySoundBuffer::Stop() {
    return S_OK;
}

HRESULT CPrimarySoundBuffer::GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) {
    if (playPos != nullptr)
        *playPos = 0;
    if (writePos != nullptr)
        *writePos = 0;
    return S_OK;
}

HRESULT CPrimarySoundBuffer::SetCurrentPosition(std::uint32_t) {
    return DSERR_INVALIDCALL;
}

HRESULT CPrimarySoundBuffer::Lock(std::uint32_t, std::uint32_t, void**, std::uint32_t*, void**,
                                  std::uint32_t*, std::uint32_t) {
    return DSERR_INVALIDCALL;
}

HRESULT CPrimarySoundBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    return DSERR_INVALIDCALL;
}

HRESULT CPrimarySoundBuffer::Restore() {
    return S_OK;
}

/*
 * Builds the sound devices' exception; the caption left here decides whether
 * CWaveDevice::ShowWaveError shows a box.
 */
#include "audio/WaveException.h"

#include "platform/Trace.h"

namespace {
constexpr const char* kApplicationName = "Quavix";
}

CDSoundException::CDSoundException(HRESULT hr, const char* text) {
    if (FAILED(hr)) {
        QDXTRACE("basewave", hr, text, false);
        m_Caption = DXGetErrorString(hr);
    }
    m_Message = text != nullptr ? text : kApplicationName;
}

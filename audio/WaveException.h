#pragma once
#include "platform/Result.h"

#include <string>

// The device layer's exception: the failed operation and the error box's title.
class CWaveException {
public:
    CWaveException() = default;
    CWaveException(std::string message, std::string caption)
        : m_Message(std::move(message)), m_Caption(std::move(caption)) {}
    virtual ~CWaveException() = default;

    std::string m_Message; // the failed operation, e.g. "CreateCaptureBuffer"
    std::string m_Caption; // the result code's name; empty for a failure that passes silently
};

// Thrown by the sound devices. A failure code is traced (without a box) and named in the
// caption; a non-negative code (the devices use 1) leaves the caption empty. With no text the
// message is the application's name.
class CDSoundException : public CWaveException {
public:
    CDSoundException(HRESULT hr, const char* text);
};

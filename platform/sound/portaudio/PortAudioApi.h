#pragma once
// PortAudio, resolved at first use instead of at start-up: a program that only reads files never
// maps it (nor JACK, ALSA and the rest that it drags in). The backend's sources include this
// header instead of <portaudio.h>; where the library is loaded at run time, the macros below turn
// every PortAudio call into a call through the table.
#include <portaudio.h>

#define QUAVIX_PORTAUDIO_FUNCTIONS(X)                                                                        \
    X(Pa_AbortStream)                                                                                        \
    X(Pa_CloseStream)                                                                                        \
    X(Pa_GetDefaultInputDevice)                                                                              \
    X(Pa_GetDefaultOutputDevice)                                                                             \
    X(Pa_GetDeviceCount)                                                                                     \
    X(Pa_GetDeviceInfo)                                                                                      \
    X(Pa_GetErrorText)                                                                                       \
    X(Pa_GetHostApiInfo)                                                                                     \
    X(Pa_Initialize)                                                                                         \
    X(Pa_IsFormatSupported)                                                                                  \
    X(Pa_IsStreamStopped)                                                                                    \
    X(Pa_OpenStream)                                                                                         \
    X(Pa_SetStreamFinishedCallback)                                                                          \
    X(Pa_StartStream)                                                                                        \
    X(Pa_Terminate)

// Loads PortAudio and resolves every function above, once per process; false, with a trace
// line, when the library or one of its functions is missing (then nothing may call PortAudio).
// Any thread; the first call takes a once-flag, later ones only read it.
bool LoadPortAudioApi();

// Silences ALSA's and JACK's own diagnostics (quiet), or gives them back their default
// reporting, where PortAudio brought those libraries into the process. UI thread, after a
// successful LoadPortAudioApi.
void SetAlsaJackQuiet(bool quiet);

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
// Filled once by LoadPortAudioApi and only read afterwards; its readers run after a successful
// load (PortAudio's own threads start later still), so reading it needs no lock.
struct PortAudioApi {
#define QUAVIX_PORTAUDIO_POINTER(name) decltype(&::name) name = nullptr;
    QUAVIX_PORTAUDIO_FUNCTIONS(QUAVIX_PORTAUDIO_POINTER)
#undef QUAVIX_PORTAUDIO_POINTER
};
extern PortAudioApi g_PortAudioApi;

#ifndef QUAVIX_PORTAUDIO_NO_FORWARDING
#define Pa_AbortStream (g_PortAudioApi.Pa_AbortStream)
#define Pa_CloseStream (g_PortAudioApi.Pa_CloseStream)
#define Pa_GetDefaultInputDevice (g_PortAudioApi.Pa_GetDefaultInputDevice)
#define Pa_GetDefaultOutputDevice (g_PortAudioApi.Pa_GetDefaultOutputDevice)
#define Pa_GetDeviceCount (g_PortAudioApi.Pa_GetDeviceCount)
#define Pa_GetDeviceInfo (g_PortAudioApi.Pa_GetDeviceInfo)
#define Pa_GetErrorText (g_PortAudioApi.Pa_GetErrorText)
#define Pa_GetHostApiInfo (g_PortAudioApi.Pa_GetHostApiInfo)
#define Pa_Initialize (g_PortAudioApi.Pa_Initialize)
#define Pa_IsFormatSupported (g_PortAudioApi.Pa_IsFormatSupported)
#define Pa_IsStreamStopped (g_PortAudioApi.Pa_IsStreamStopped)
#define Pa_OpenStream (g_PortAudioApi.Pa_OpenStream)
#define Pa_SetStreamFinishedCallback (g_PortAudioApi.Pa_SetStreamFinishedCallback)
#define Pa_StartStream (g_PortAudioApi.Pa_StartStream)
#define Pa_Terminate (g_PortAudioApi.Pa_Terminate)
#endif
#endif

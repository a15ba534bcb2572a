#pragma once
// Factories of the sound backends, for the service's own selection and for tests.
#include "platform/sound/SoundService.h"

#include <memory>

// Always available: an in-process simulation (see simulated/SimulatedSoundSystem.h).
std::unique_ptr<ISoundSystem> CreateSimulatedSoundSystem();
#if QUAVIX_HAVE_PULSE
// requireServer: null when no server answers; otherwise a system whose calls fail without one.
std::unique_ptr<ISoundSystem> CreatePulseSoundSystem(bool requireServer);
#endif
#if QUAVIX_HAVE_PORTAUDIO
std::unique_ptr<ISoundSystem> CreatePortAudioSoundSystem();
#endif

/*
 * Picks the process's sound backend once, by environment variable or by what the build offers, and
 * hands it out through one accessor that a replacement can override.
 */
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundService.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::unique_ptr<ISoundSystem> ChooseSoundSystem() {
    const char* wanted = std::getenv("QUAVIX_AUDIO");
    // An unset or unknown name, or one whose backend is not compiled in, falls through to the
    // automatic order below.
    const std::string name = wanted ? wanted : "";
    if (name == "simulated")
        return CreateSimulatedSoundSystem();
#if QUAVIX_HAVE_PULSE
    if (name == "pulse")
        return CreatePulseSoundSystem(/*requireServer=*/false);
#endif
#if QUAVIX_HAVE_PORTAUDIO
    if (name == "portaudio")
        return CreatePortAudioSoundSystem();
#endif
#if QUAVIX_HAVE_PULSE
    // A desktop with a PulseAudio (or PipeWire pulse) server gets every source by name.
    if (auto pulse = CreatePulseSoundSystem(/*requireServer=*/true))
        return pulse;
#endif
#if QUAVIX_HAVE_PORTAUDIO
    return CreatePortAudioSoundSystem();
#else
    return CreateSimulatedSoundSystem();
#endif
}

// Not owned: whoever sets it keeps it alive while it is in use.
std::atomic<ISoundSystem*> g_Override{nullptr};

} // namespace

ISoundSystem& SoundSystem() {
    if (ISoundSystem* system = g_Override.load(std::memory_order_acquire))
        return *system;
    // Concurrent first callers wait for one choice; a replacement set earlier postpones it.
    static const std::unique_ptr<ISoundSystem> chosen = ChooseSoundSystem();
    return *chosen;
}

void SetSoundSystem(ISoundSystem* system) {
    g_Override.store(system, std::memory_order_release);
}

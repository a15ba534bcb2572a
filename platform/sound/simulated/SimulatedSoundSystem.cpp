/*
 * Implements the simulated sound service as a thin front over one SimulatedState, which the system
 * shares with the capture and playback objects it creates. Each service call goes through Enter,
 * which counts it and applies any failure set for it, before a device is reported or opened. The
 * test controls read and write the same state, so a change made through them takes effect in later
 * calls. Enter locks m_Lock itself and the mutex is not recursive, so no method may call Enter
 * while holding it.
 */
#include "platform/sound/simulated/SimulatedSoundSystem.h"

#include "platform/sound/SoundBackends.h"
#include "platform/sound/simulated/SimulatedCapture.h"
#include "platform/sound/simulated/SimulatedPlayback.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// An empty id means the default device, which exists only while it has a description; any other id
// must equal that of a listed device. The caller holds m_Lock, since the arguments are the state's
// own lists.
bool Configured(const std::optional<std::string>& defaultDescription,
                const std::vector<SimulatedDevice>& devices, const SoundDeviceId& id) {
    if (id.empty()) {
        return defaultDescription.has_value();
    }
    return std::any_of(devices.begin(), devices.end(), [&](const SimulatedDevice& d) { return d.id == id; });
}

} // namespace

std::unique_ptr<ISoundSystem> CreateSimulatedSoundSystem() {
    auto system = std::make_unique<CSimulatedSoundSystem>();
    const char* keys = std::getenv("QUAVIX_SIM_KEYS");
    // An unset variable gives the default cycle, but one that is set and empty is passed on as it
    // is and means silence.
    system->SetPaced(true, keys != nullptr ? keys : CSimulatedSoundSystem::kDefaultKeys);
    // A program's capture thread may fall a ring behind the pacer (a loaded machine, a sanitizer
    // build); the rings keep its unread bytes, as the device backends' rings do, so that it then
    // reads whole older data after a counted overrun instead of bytes the pacer is overwriting.
    system->SetKeepUnread(true);
    return system;
}

CSimulatedSoundSystem::CSimulatedSoundSystem() : m_State(std::make_shared<SimulatedState>()) {}

// Runs with m_Lock free, on copies its callers made, because Enter takes the lock and a callback
// may call back into this system. A callback that returns false ends the enumeration early, which
// still counts as success.
HRESULT CSimulatedSoundSystem::Enumerate(const std::optional<std::string>& defaultDescription,
                                         const std::vector<SimulatedDevice>& devices,
                                         const SoundEnumCallback& callback) {
    if (const HRESULT hr = m_State->Enter("Enumerate"); FAILED(hr)) {
        return hr;
    }
    // Without a default description the callback is not called here and the listed devices still
    // follow.
    if (defaultDescription && !callback(nullptr, *defaultDescription)) {
        return S_OK;
    }
    for (const SimulatedDevice& device : devices) {
        if (!callback(&device.id, device.description)) {
            break;
        }
    }
    return S_OK;
}

HRESULT CSimulatedSoundSystem::EnumerateCapture(const SoundEnumCallback& callback) {
    std::optional<std::string> defaultDescription;
    std::vector<SimulatedDevice> devices;
    {
        // The guard's scope ends before Enumerate is called. A callback that changes the device
        // list therefore affects the next enumeration, not this one.
        std::lock_guard<std::mutex> guard(m_State->m_Lock);
        defaultDescription = m_State->m_DefaultCapture;
        devices = m_State->m_CaptureDevices;
    }
    return Enumerate(defaultDescription, devices, callback);
}

HRESULT CSimulatedSoundSystem::EnumeratePlayback(const SoundEnumCallback& callback) {
    std::optional<std::string> defaultDescription;
    std::vector<SimulatedDevice> devices;
    {
        std::lock_guard<std::mutex> guard(m_State->m_Lock);
        defaultDescription = m_State->m_DefaultPlayback;
        devices = m_State->m_PlaybackDevices;
    }
    return Enumerate(defaultDescription, devices, callback);
}

HRESULT CSimulatedSoundSystem::CreateCapture(const SoundDeviceId& id,
                                             std::unique_ptr<ISoundCapture>& capture) {
    if (const HRESULT hr = m_State->Enter("CreateCapture"); FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    if (!Configured(m_State->m_DefaultCapture, m_State->m_CaptureDevices, id)) {
        return DSERR_NODRIVER;
    }
    // Recorded only after the failure table and the device check have let the call through, so
    // refused attempts do not appear in OpenedCapture.
    m_State->m_OpenedCapture.push_back(id);
    // The constructor runs with m_Lock held, so it must neither lock the state nor call Enter.
    capture = std::make_unique<CSimulatedCapture>(m_State, id);
    return S_OK;
}

// Takes the same steps as CreateCapture, in the same order, against the playback devices; playback
// is left untouched when an error is returned.
HRESULT CSimulatedSoundSystem::CreatePlayback(const SoundDeviceId& id,
                                              std::unique_ptr<ISoundPlayback>& playback) {
    if (const HRESULT hr = m_State->Enter("CreatePlayback"); FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    if (!Configured(m_State->m_DefaultPlayback, m_State->m_PlaybackDevices, id)) {
        return DSERR_NODRIVER;
    }
    m_State->m_OpenedPlayback.push_back(id);
    playback = std::make_unique<CSimulatedPlayback>(m_State, id);
    return S_OK;
}

void CSimulatedSoundSystem::SetCaptureDevices(std::optional<std::string> defaultDescription,
                                              std::vector<SimulatedDevice> devices) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_DefaultCapture = std::move(defaultDescription);
    m_State->m_CaptureDevices = std::move(devices);
}

void CSimulatedSoundSystem::SetPlaybackDevices(std::optional<std::string> defaultDescription,
                                               std::vector<SimulatedDevice> devices) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_DefaultPlayback = std::move(defaultDescription);
    m_State->m_PlaybackDevices = std::move(devices);
}

// The entry is used up by Enter, skip first and then count. With count 2 and skip 1 the next call
// passes, the two after it fail, and later ones pass again.
void CSimulatedSoundSystem::Fail(const std::string& call, HRESULT result, int count, int skip) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_Failures[call] = SimulatedState::Failure{result, count, skip};
}

void CSimulatedSoundSystem::FailOutOfMemory(const std::string& call, int count) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    // The last field makes Enter throw, so the result given here is not returned; with a skip of 0
    // the throwing starts at the next call.
    m_State->m_Failures[call] = SimulatedState::Failure{E_OUTOFMEMORY, count, 0, true};
}

// Leaves the call counters as they are, so Calls and WaitForCalls go on counting from their old
// values.
void CSimulatedSoundSystem::ClearFailures() {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_Failures.clear();
}

int CSimulatedSoundSystem::Calls(const std::string& call) const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    // Uses find because this method is const and a name that was never called should not gain an
    // entry.
    const auto found = m_State->m_Calls.find(call);
    return found != m_State->m_Calls.end() ? found->second : 0;
}

bool CSimulatedSoundSystem::WaitForCalls(const std::string& call, int count, std::uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_State->m_Lock);
    // The condition is tested before the first wait, so a count already reached returns at once.
    // Counts are totals: to wait for one more call, pass the value of Calls plus one.
    return m_State->m_CallsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto found = m_State->m_Calls.find(call);
        return found != m_State->m_Calls.end() && found->second >= count;
    });
}

CSimulatedCaptureBuffer* CSimulatedSoundSystem::ActiveCapture() const {
    // The lock covers only the reading of the pointer, not the later use of the buffer, so the
    // caller must make sure the buffer is not released meanwhile.
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_State->m_ActiveCapture;
}

CSimulatedSoundBuffer* CSimulatedSoundSystem::ActivePlayback() const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_State->m_ActivePlayback;
}

CSimulatedSoundBuffer* CSimulatedSoundSystem::Primary() const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_State->m_Primary;
}

std::vector<SoundDeviceId> CSimulatedSoundSystem::OpenedCapture() const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_State->m_OpenedCapture;
}

std::vector<SoundDeviceId> CSimulatedSoundSystem::OpenedPlayback() const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_State->m_OpenedPlayback;
}

std::uint64_t CSimulatedSoundSystem::Produced() const {
    // The byte totals are atomic and need no lock.
    return m_State->m_Produced.load();
}

std::uint64_t CSimulatedSoundSystem::Consumed() const {
    return m_State->m_Consumed.load();
}

void CSimulatedSoundSystem::SetKeepUnread(bool keep) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_KeepUnread = keep;
}

void CSimulatedSoundSystem::SetPaced(bool paced, std::string keys) {
    // Mode and keys change under one lock, so a reader that holds it cannot see the new mode with
    // the old keys.
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_Paced = paced;
    m_State->m_PacedKeys = std::move(keys);
}

/*
 * Offers the server's sources and sinks as devices and replaces a lost connection on demand.
 * Enumerating and creating both go through EnsureContext first, then fetch a fresh device list
 * when they need one. Created devices share the connection of that moment and keep it even after
 * this object has moved on to a new one. The capture watcher is stored here as well as in the
 * connection, so that it can be installed again after a reconnect.
 */
#include "platform/sound/pulse/PulseSoundSystem.h"

#include "platform/sound/SoundBackends.h"
#include "platform/sound/pulse/PulseCapture.h"
#include "platform/sound/pulse/PulseDeviceList.h"
#include "platform/sound/pulse/PulsePlayback.h"

#include <algorithm>

CPulseSoundSystem::CPulseSoundSystem(std::shared_ptr<CPulseContext> context)
    : m_Context(std::move(context)) {}

// Returns at once while the connection is up; otherwise it may block for the connect timeout of
// 1500 ms. After a failure m_Context is null and the next call tries again.
HRESULT CPulseSoundSystem::EnsureContext() {
    if (m_Context && m_Context->Ready())
        return S_OK;
    // A server that went away may be back (restarted, or the user logged in again). The old
    // connection may live on in a stream: it must not call the watcher any more.
    if (m_Context) {
        // The lock's scope ends before m_Context is replaced: that may destroy the old connection,
        // which must not happen under its own lock.
        CPulseLoopLock lock(*m_Context);
        m_Context->WatchSources(nullptr);
    }
    HRESULT hr = DSERR_NODRIVER;
    m_Context = CPulseContext::Connect(CPulseContext::kConnectTimeoutMs, &hr);
    if (m_Context && m_OnCaptureChanged) {
        CPulseLoopLock lock(*m_Context);
        m_Context->WatchSources(m_OnCaptureChanged);
    }
    return hr;
}

// Without a connection it returns false but keeps onChange, which EnsureContext installs once it
// connects.
bool CPulseSoundSystem::WatchCaptureDevices(SoundDevicesChanged onChange) {
    m_OnCaptureChanged = std::move(onChange);
    if (!m_Context)
        return false;
    CPulseLoopLock lock(*m_Context);
    // The subscription flag stays set after a connection dies, so Ready is checked as well.
    return m_Context->WatchSources(m_OnCaptureChanged) && m_Context->Ready();
}

// Reports the default first, with a null identifier and a label such as "Default input (Monitor of
// Test_Sink)", then the devices by name. The list is a local copy, so a callback that reconnects
// does not disturb the loop.
HRESULT CPulseSoundSystem::Enumerate(bool sources, const char* defaultLabel,
                                     const SoundEnumCallback& callback) {
    HRESULT hr = EnsureContext();
    if (FAILED(hr))
        return hr;
    PulseDeviceList list;
    hr = ListPulseDevices(*m_Context, sources, list);
    if (FAILED(hr))
        return hr;
    // A server without a single source has no default to offer either.
    if (list.devices.empty())
        return S_OK;
    // The callback runs without the loop lock: it may call back into the system.
    if (!callback(nullptr, std::string(defaultLabel) + " (" + list.DefaultDescription() + ")"))
        return S_OK;
    for (const PulseDevice& device : list.devices) {
        // A false return from the callback ends the enumeration early, which still counts as
        // success.
        if (!callback(&device.name, device.description))
            break;
    }
    return S_OK;
}

// An empty identifier stands for the server's default and needs nothing but a connection. Others
// must match a device name exactly in a list fetched now.
HRESULT CPulseSoundSystem::CheckKnown(bool sources, const SoundDeviceId& id) {
    HRESULT hr = EnsureContext();
    if (FAILED(hr) || id.empty())
        return hr;
    PulseDeviceList list;
    hr = ListPulseDevices(*m_Context, sources, list);
    if (FAILED(hr))
        return hr;
    const bool known = std::any_of(list.devices.begin(), list.devices.end(),
                                   [&](const PulseDevice& device) { return device.name == id; });
    return known ? S_OK : DSERR_NODRIVER;
}

HRESULT CPulseSoundSystem::EnumerateCapture(const SoundEnumCallback& callback) {
    return Enumerate(true, "Default input", callback);
}

HRESULT CPulseSoundSystem::EnumeratePlayback(const SoundEnumCallback& callback) {
    return Enumerate(false, "Default output", callback);
}

HRESULT CPulseSoundSystem::CreateCapture(const SoundDeviceId& id, std::unique_ptr<ISoundCapture>& capture) {
    const HRESULT hr = CheckKnown(true, id);
    if (SUCCEEDED(hr))
        capture = std::make_unique<CPulseCapture>(m_Context, id);
    return hr;
}

HRESULT CPulseSoundSystem::CreatePlayback(const SoundDeviceId& id,
                                          std::unique_ptr<ISoundPlayback>& playback) {
    const HRESULT hr = CheckKnown(false, id);
    if (SUCCEEDED(hr))
        playback = std::make_unique<CPulsePlayback>(m_Context, id);
    return hr;
}

// With requireServer false a system without a connection is returned, and its later calls try to
// connect.
std::unique_ptr<ISoundSystem> CreatePulseSoundSystem(bool requireServer) {
    std::shared_ptr<CPulseContext> context =
        CPulseContext::Connect(CPulseContext::kConnectTimeoutMs, nullptr);
    if (!context && requireServer)
        return nullptr;
    return std::make_unique<CPulseSoundSystem>(std::move(context));
}

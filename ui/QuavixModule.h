#pragma once
// The program's module: its AppID and the registry entries that register it.
//
// Threads: the main thread; no lock.
#include "platform/Result.h"
#include "ui/RegistrationStore.h"

#include <filesystem>

class CQuavixModule {
public:
    // The program's AppID, fixed once for all versions.
    static constexpr const char* kAppId = "{6E2A633D-3F24-4234-8CC8-BD77407E7C70}";

    // Main thread, no lock.
    explicit CQuavixModule(std::filesystem::path store = DefaultStorePath());

    // Main thread, no lock (the store file is read and rewritten whole). Applies the module's
    // registry entries with %APPID% replaced: writes their keys and values when registering,
    // removes the removable keys otherwise.
    // E_FAIL when the store cannot be read or written.
    HRESULT UpdateRegistryAppId(bool registering);
    // The program has no COM classes and no type library: these succeed doing nothing.
    HRESULT RegisterServer(bool typeLib);
    HRESULT UnregisterServer(bool typeLib);
    HRESULT RegisterClassObjects();
    HRESULT RevokeClassObjects();

    // $QUAVIX_REGISTRY_FILE, or the user's configuration folder + "/Quavix/registry.ini".
    static std::filesystem::path DefaultStorePath();
    const std::filesystem::path& StorePath() const { return m_StorePath; }

private:
    std::filesystem::path m_StorePath;
};

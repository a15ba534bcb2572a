/*
 * Registers or unregisters the program by applying one fixed table of entries to a file-backed
 * store. An update loads the store, changes it in memory and saves it whole, so a failed load ends
 * the work before anything is written. The table is walked forwards to register and backwards to
 * unregister.
 */
#include "ui/QuavixModule.h"

#include <QStandardPaths>

#include <cstdlib>
#include <iterator>
#include <string>

namespace {
// The module's registry entries, in the order they are written. Every key lies under
// HKEY_CLASSES_ROOT; the AppID key itself is shared with other programs and is never removed.
struct ScriptKey {
    const char* path;
    bool noRemove;
    const char* valueName; // "@" is the key's default value; null: no value
    const char* value;
};
constexpr ScriptKey kRegistryEntries[] = {
    {"HKEY_CLASSES_ROOT\\AppID", true, nullptr, nullptr},
    {"HKEY_CLASSES_ROOT\\AppID\\%APPID%", false, "@", "Quavix"},
    {"HKEY_CLASSES_ROOT\\AppID\\Quavix.EXE", false, "AppID", "%APPID%"},
};

std::string Replace(std::string text) {
    const std::string token = "%APPID%";
    // The search resumes where the replacement was put; it ends because the AppID does not itself
    // contain the token.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
        text.replace(at, token.size(), CQuavixModule::kAppId);
    return text;
}
} // namespace

CQuavixModule::CQuavixModule(std::filesystem::path store) : m_StorePath(std::move(store)) {}

std::filesystem::path CQuavixModule::DefaultStorePath() {
    // A variable that is set but empty counts as not set.
    if (const char* file = std::getenv("QUAVIX_REGISTRY_FILE"); file != nullptr && *file != '\0')
        return file;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(folder.toStdString()) / "Quavix" / "registry.ini";
}

HRESULT CQuavixModule::UpdateRegistryAppId(bool registering) {
    CRegistrationStore store(m_StorePath);
    if (!store.Load())
        return E_FAIL;
    if (registering) {
        for (const ScriptKey& key : kRegistryEntries) {
            store.CreateKey(Replace(key.path));
            if (key.valueName != nullptr)
                store.SetValue(Replace(key.path), key.valueName, Replace(key.value));
        }
    } else {
        // In reverse, the Quavix.EXE key goes first, then the AppID's own key; the shared parent
        // is skipped by its noRemove mark.
        for (auto it = std::rbegin(kRegistryEntries); it != std::rend(kRegistryEntries); ++it)
            if (!it->noRemove)
                store.DeleteKey(Replace(it->path));
    }
    return store.Save() ? S_OK : E_FAIL;
}

HRESULT CQuavixModule::RegisterServer(bool) {
    return S_OK;
}
HRESULT CQuavixModule::UnregisterServer(bool) {
    return S_OK;
}
HRESULT CQuavixModule::RegisterClassObjects() {
    return S_OK;
}
HRESULT CQuavixModule::RevokeClassObjects() {
    return S_OK;
}

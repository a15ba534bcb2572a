/*
 * Keeps named byte blocks in one mutex-guarded map and hands out plain pointers to its entries as
 * handles. Find takes the mutex and yields the handle; Load, SizeOf and Lock then work on that
 * pointer alone, without the map or the mutex. Replacing or erasing an entry frees it, so handles
 * to it dangle from then on.
 */
#include "platform/riff/Resources.h"

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace res {

struct Entry {
    std::vector<std::uint8_t> bytes;
};

namespace {

using Key = std::pair<std::string, std::string>;

struct Store {
    std::mutex lock;
    std::map<Key, std::unique_ptr<Entry>, std::less<>> entries;
};

Store& TheStore() {
    // Built on first use, so registering from another file's static initialiser works too.
    static Store store;
    return store;
}

} // namespace

void Register(std::string_view name, std::string_view type, std::span<const std::uint8_t> bytes) {
    auto entry = std::make_unique<Entry>();
    entry->bytes.assign(bytes.begin(), bytes.end());
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.entries[Key(name, type)] = std::move(entry);
}

bool Unregister(std::string_view name, std::string_view type) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.entries.erase(Key(name, type)) != 0;
}

HRSRC Find(const char* name, const char* type) {
    if (name == nullptr || type == nullptr) {
        return nullptr;
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    const auto found = store.entries.find(Key(name, type));
    return found == store.entries.end() ? nullptr : found->second.get();
}

HGLOBAL Load(HRSRC resource) {
    return resource;
}

std::uint32_t SizeOf(HRSRC resource) {
    if (resource == nullptr || resource->bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    return static_cast<std::uint32_t>(resource->bytes.size());
}

const std::uint8_t* Lock(HGLOBAL loaded) {
    // An empty block gives null like a missing one, since an empty vector's data() may be either.
    return loaded == nullptr || loaded->bytes.empty() ? nullptr : loaded->bytes.data();
}

} // namespace res

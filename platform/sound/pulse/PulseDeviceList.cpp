/*
 * Asks the server for its default device names and then for its sources or sinks, and joins both
 * into one list. The callbacks run on the main loop thread and fill structures on the stack of
 * ListPulseDevices, which waits for each request in turn.
 */
#include "platform/sound/pulse/PulseDeviceList.h"

namespace {

struct Listing {
    CPulseContext* context;
    PulseDeviceList* list;
    bool failed = false;
};

// Called once per device with eol 0, then a last time with a positive eol at the end or a negative
// one on failure. Just that last call signals, so the waiter wakes once for the list.
template <typename Info> void OnDevice(pa_context*, const Info* info, int eol, void* userdata) {
    auto* listing = static_cast<Listing*>(userdata);
    if (eol < 0)
        listing->failed = true;
    if (eol != 0 || info == nullptr) {
        listing->context->Signal();
        return;
    }
    // Either string may be null, and std::string must not be built from a null pointer.
    listing->list->devices.push_back(
        {info->name ? info->name : "", info->description ? info->description : ""});
}

struct ServerDefaults {
    CPulseContext* context;
    std::string source;
    std::string sink;
};

// The strings are copied because info is valid only during the callback.
void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* defaults = static_cast<ServerDefaults*>(userdata);
    if (info != nullptr) {
        defaults->source = info->default_source_name ? info->default_source_name : "";
        defaults->sink = info->default_sink_name ? info->default_sink_name : "";
    }
    defaults->context->Signal();
}

} // namespace

std::string PulseDeviceList::DefaultDescription() const {
    for (const PulseDevice& device : devices) {
        if (device.name == defaultName)
            return device.description;
    }
    return defaultName;
}

// The list is cleared first. On failure it may hold some devices, but defaultName is still empty,
// as it is set last.
HRESULT ListPulseDevices(CPulseContext& context, bool sources, PulseDeviceList& list) {
    list = PulseDeviceList{};
    CPulseLoopLock lock(context);
    ServerDefaults defaults{&context, {}, {}};
    if (!context.WaitOperation(pa_context_get_server_info(context.Context(), &OnServer, &defaults),
                               CPulseContext::kCallTimeoutMs))
        return DSERR_NODRIVER;
    Listing listing{&context, &list};
    pa_operation* op =
        sources ? pa_context_get_source_info_list(context.Context(), &OnDevice<pa_source_info>, &listing)
                : pa_context_get_sink_info_list(context.Context(), &OnDevice<pa_sink_info>, &listing);
    // An operation also counts as done when the server reports an error, so the failed flag has to
    // be checked too.
    if (!context.WaitOperation(op, CPulseContext::kCallTimeoutMs) || listing.failed)
        return DSERR_NODRIVER;
    list.defaultName = sources ? defaults.source : defaults.sink;
    return S_OK;
}

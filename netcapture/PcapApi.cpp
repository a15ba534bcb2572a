#include "netcapture/PcapApi.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibrary = "libpcap.so.0.8";

template <typename F>
bool Take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const CPcapApi* Load() {
    static CPcapApi api;
    void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    const bool all = Take(library, "pcap_open_offline_with_tstamp_precision", api.openOffline) &&
                     Take(library, "pcap_close", api.close) && Take(library, "pcap_file", api.file) &&
                     Take(library, "pcap_datalink", api.datalink) &&
                     Take(library, "pcap_datalink_val_to_name", api.datalinkName) &&
                     Take(library, "pcap_next_ex", api.nextEx) && Take(library, "pcap_geterr", api.geterr);
    return all ? &api : nullptr; // the library stays mapped for the life of the process
}

} // namespace

const CPcapApi* Pcap() {
    static const CPcapApi* const api = Load();
    return api;
}

const char* PcapMissing() {
    return "libpcap (libpcap.so.0.8) cannot be loaded";
}

#include "netcapture/PcapApi.h"

#include "platform/SharedLibrary.h"

namespace {

constexpr const char* kLibrary = "libpcap.so.0.8";

const CPcapApi* Load() {
    static CPcapApi api;
    void* library = OpenSharedLibrary(kLibrary);
    if (library == nullptr) {
        return nullptr;
    }
    const bool all =
        TakeSymbol(library, "pcap_open_offline_with_tstamp_precision", api.openOffline) &&
        TakeSymbol(library, "pcap_close", api.close) && TakeSymbol(library, "pcap_file", api.file) &&
        TakeSymbol(library, "pcap_datalink", api.datalink) &&
        TakeSymbol(library, "pcap_datalink_val_to_name", api.datalinkName) &&
        TakeSymbol(library, "pcap_next_ex", api.nextEx) && TakeSymbol(library, "pcap_geterr", api.geterr);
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

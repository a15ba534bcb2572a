#pragma once
// libpcap, opened on first use: a run of quavix-decode that reads no capture never maps libpcap
// and what it pulls in (D-Bus, systemd, gcrypt), which would cost every start-up a few
// milliseconds.
//
// Threads: any thread; the first use opens the library once (a function-local static).
#include <pcap/pcap.h>

struct CPcapApi {
    decltype(&::pcap_open_offline_with_tstamp_precision) openOffline = nullptr;
    decltype(&::pcap_close) close = nullptr;
    decltype(&::pcap_file) file = nullptr;
    decltype(&::pcap_datalink) datalink = nullptr;
    decltype(&::pcap_datalink_val_to_name) datalinkName = nullptr;
    decltype(&::pcap_next_ex) nextEx = nullptr;
    decltype(&::pcap_geterr) geterr = nullptr;
};

// The library's functions, or null when it cannot be loaded.
const CPcapApi* Pcap();
// Why Pcap() is null, in a few words.
const char* PcapMissing();

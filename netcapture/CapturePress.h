#pragma once
// A key press found in a capture: the key validator's press fields, said in seconds from the
// capture's first packet, with the stream it was found in and how it was sent.
//
// Threads: a plain value; any thread.
#include "netcapture/StreamId.h"

#include <cstdint>

struct CCapturePress {
    CStreamId stream;
    char key = 0;            // '0'..'9', 'A'..'D', '*', '#'
    bool event = false;      // a telephone-event; else a tone in the audio
    double start = 0;        // seconds from the capture's first packet
    double end = 0;
    double rowDbfs = -96.0;  // tone levels; for an event, the level it asks the receiver to play
    double colDbfs = -96.0;
    std::int64_t startNs = 0; // the start as a capture time: nanoseconds since 1970 (UTC)
};

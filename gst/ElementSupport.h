#pragma once
// What both elements share: their enumerations for properties, the dtmf-event numbering, and
// the element messages they post.
//
// Threads: any (the types register once); posting from the streaming thread.
#include "StreamClock.h"

#include <gst/gst.h>

#include <cstdint>

// "validated" (the key validator, the default) or "plain" (the detector's own decisions).
GType quavix_rule_get_type();
#define QUAVIX_TYPE_RULE (quavix_rule_get_type())
// "silence" or "noise": what a masked span is filled with.
GType quavix_fill_get_type();
#define QUAVIX_TYPE_FILL (quavix_fill_get_type())

// The flags of a setting: it applies from the next format, segment or flush on.
inline constexpr auto kSettingFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

// The number dtmfdetect and rtpdtmfdepay give a key: 0-9, * 10, # 11, A-D 12-15 (-1: none).
int DtmfEventNumber(char key);

// Posts an element message of element: its structure (taken) with start and end as running
// times of the clock's frames added.
void PostTimedMessage(GstElement* element, GstStructure* structure, const CStreamClock& clock,
                      std::uint64_t startFrame, std::uint64_t endFrame);

// The caps both elements take: audio/x-raw of the formats given ("S16LE, F32LE"), interleaved,
// at every rate the detector takes, any channel count.
GstCaps* AudioCaps(const char* formats);

#pragma once
// quavixdetect: an audio filter that passes every buffer through untouched and posts an element
// message per key press. The message is the one applications written for dtmfdetect read
// ("dtmf-event": type 1, number 0-15, method 2) with the press's own fields beside it: key,
// start and end (running time), channel (0: the channels together), row_dbfs and col_dbfs.
// Asked to, it also posts "quavix-key-start" when a key begins and "quavix-key-refused" when
// the validator then refuses it.
//
// Threads: GStreamer's: properties from any thread under the object lock; everything else on
// the streaming thread.
#include <gst/audio/gstaudiofilter.h>

G_BEGIN_DECLS

#define QUAVIX_TYPE_DETECT (quavix_detect_get_type())
G_DECLARE_FINAL_TYPE(QuavixDetect, quavix_detect, QUAVIX, DETECT, GstAudioFilter)

G_END_DECLS

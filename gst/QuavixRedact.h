#pragma once
// quavixredact: masks every key in the passing audio with the stream masker. Each frame leaves
// the element the masker's delay after it came in, with its own timestamp (the delay is added to
// the pipeline's latency), so that a key is masked from its first frame; at the end of the
// stream, a format change or a new segment the frames held are masked and sent on. An element
// message "quavix-masked" per masked span gives its start and end (running time) and channel,
// never its keys.
//
// Threads: GStreamer's: properties from any thread under the object lock; everything else on
// the streaming thread.
#include <gst/audio/gstaudiofilter.h>

G_BEGIN_DECLS

#define QUAVIX_TYPE_REDACT (quavix_redact_get_type())
G_DECLARE_FINAL_TYPE(QuavixRedact, quavix_redact, QUAVIX, REDACT, GstAudioFilter)

G_END_DECLS

// The GStreamer plugin "quavix": quavixdetect finds the keys, quavixredact masks them.
// GST_PLUGIN_DEFINE names the source module after PACKAGE, as an autotools build would define it.
#define PACKAGE "quavix"
#include "QuavixDetect.h"
#include "QuavixRedact.h"
#include "QuavixVersion.h"

#include <gst/gst.h>

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "quavixdetect", GST_RANK_NONE, QUAVIX_TYPE_DETECT) &&
           gst_element_register(plugin, "quavixredact", GST_RANK_NONE, QUAVIX_TYPE_REDACT);
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quavix,
                  "Finds and masks DTMF telephone keys with Quavix's key validator and stream masker",
                  PluginInit, kQuavixVersion, GST_LICENSE_UNKNOWN, "quavix",
                  "https://github.com/quavix/quavix")

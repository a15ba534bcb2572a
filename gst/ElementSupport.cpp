/*
 * Registers the property enumerations as GObject types on first use, and turns keys, frame
 * positions and format lists into the numbers, messages and caps that elements need. Enum values
 * come from PressRule and RedactFill themselves, so a property's integer casts straight back to
 * the C++ type. Message times depend on the caller's stream clock, which must still describe the
 * stream the frames were counted in.
 */
#include "ElementSupport.h"

#include "detector/PressDecoder.h"
#include "detector/SampleRates.h"
#include "redact/RedactTypes.h"

#include <string>

GType quavix_rule_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        // GObject keeps a pointer to this table instead of copying it, so it must be static and
        // end with the zero entry.
        static const GEnumValue values[] = {
            {static_cast<gint>(PressRule::Validated),
             "The key validator: a press is reported once its tones were clean, on tune, steady and long "
             "enough",
             "validated"},
            {static_cast<gint>(PressRule::Detector),
             "The detector's own decisions, block by block, without talk-off discipline", "plain"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("QuavixRule", values));
    }
    return type;
}

GType quavix_fill_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {static_cast<gint>(RedactFill::Silence), "Digital silence", "silence"},
            {static_cast<gint>(RedactFill::Noise), "Noise at the level of the sound around the key", "noise"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("QuavixFill", values));
    }
    return type;
}

// Letters continue after the two symbols: 'C' gives 12 + 2 = 14. Lower-case letters give -1, like
// any other unknown character.
int DtmfEventNumber(char key) {
    if (key >= '0' && key <= '9') {
        return key - '0';
    }
    if (key >= 'A' && key <= 'D') {
        return 12 + (key - 'A');
    }
    return key == '*' ? 10 : key == '#' ? 11 : -1;
}

void PostTimedMessage(GstElement* element, GstStructure* structure, const CStreamClock& clock,
                      std::uint64_t startFrame, std::uint64_t endFrame) {
    // The times go in before the message takes the structure over. The casts matter because the
    // variadic call reads exactly 64 bits for each G_TYPE_UINT64.
    gst_structure_set(structure, "start", G_TYPE_UINT64, static_cast<guint64>(clock.RunningTime(startFrame)),
                      "end", G_TYPE_UINT64, static_cast<guint64>(clock.RunningTime(endFrame)), nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), structure));
}

// The caller owns the returned caps and must unref them.
GstCaps* AudioCaps(const char* formats) {
    const std::string caps = std::string("audio/x-raw, format=(string){ ") + formats +
                             " }, layout=(string)interleaved, rate=(int)[ " + std::to_string(kMinSampleRate) +
                             ", " + std::to_string(kMaxSampleRate) + " ], channels=(int)[ 1, max ]";
    return gst_caps_from_string(caps.c_str());
}

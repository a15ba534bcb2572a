/*
 * Watches an audio stream for key presses while its buffers pass through unchanged, and posts each
 * finding as an element message. Setup turns the negotiated format into a CKeyWatcher, TransformIp
 * feeds it every buffer and posts what it has learnt, and SinkEvent ends or drops the stream at
 * segment, end-of-stream and flush events. The watcher counts frames from zero and the clock turns
 * those counts into running times, so Restart renews both together. Properties reach a watcher
 * only when it is built, through a copy taken under the object lock.
 */
#include "QuavixDetect.h"

#include "ElementSupport.h"
#include "KeyWatcher.h"
#include "StreamClock.h"

#include <memory>
#include <stdexcept>

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_RULE, PROP_EACH_CHANNEL, PROP_START_MESSAGES };

// What the streaming thread keeps between buffers.
struct DetectState {
    WatchFormat format = WatchFormat::S16;
    int channels = 1;
    std::uint32_t rate = 8000;
    std::unique_ptr<CKeyWatcher> watcher; // none before the first format
    // Ties the watcher's frame 0 to a running time; it is valid only for the watcher it was
    // anchored with.
    CStreamClock clock;
};

} // namespace

// GObject allocates this as raw zeroed memory and runs no C++ constructors. The state with its
// smart pointer therefore lives behind a pointer, created in quavix_detect_init and deleted in
// Finalize.
struct _QuavixDetect {
    GstAudioFilter parent;
    WatchSettings settings; // the properties, under the object lock
    DetectState* state;
};

G_DEFINE_TYPE(QuavixDetect, quavix_detect, GST_TYPE_AUDIO_FILTER)

namespace {

// Leaves out untouched when the format is not one the watcher reads.
bool FormatOf(GstAudioFormat format, WatchFormat& out) {
    switch (format) {
    case GST_AUDIO_FORMAT_S16LE:
        out = WatchFormat::S16;
        return true;
    case GST_AUDIO_FORMAT_S32LE:
        out = WatchFormat::S32;
        return true;
    case GST_AUDIO_FORMAT_F32LE:
        out = WatchFormat::F32;
        return true;
    case GST_AUDIO_FORMAT_F64LE:
        out = WatchFormat::F64;
        return true;
    default:
        return false;
    }
}

// Needs the clock still anchored to the stream the event came from, since the press carries frame
// numbers only. The message takes over the structure built here.
void PostEvent(QuavixDetect* self, const WatchedEvent& e) {
    const CKeyPress& p = e.event.press;
    // Makes a C string of the single key character; the structure stores its own copy, so a local
    // array is enough.
    const char key[2] = {p.key, 0};
    GstStructure* s = nullptr;
    switch (e.event.kind) {
    case PressEvent::End:
        s = gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT,
                              DtmfEventNumber(p.key), "method", G_TYPE_INT, 2, "key", G_TYPE_STRING, key,
                              "channel", G_TYPE_INT, e.channel, "row_dbfs", G_TYPE_DOUBLE, p.rowDbfs,
                              "col_dbfs", G_TYPE_DOUBLE, p.colDbfs, nullptr);
        break;
    case PressEvent::Begin:
        s = gst_structure_new("quavix-key-start", "key", G_TYPE_STRING, key, "channel", G_TYPE_INT, e.channel,
                              nullptr);
        break;
    case PressEvent::Refused:
        s = gst_structure_new("quavix-key-refused", "key", G_TYPE_STRING, key, "channel", G_TYPE_INT,
                              e.channel, nullptr);
        break;
    }
    PostTimedMessage(GST_ELEMENT(self), s, self->state->clock, p.startFrame, p.endFrame);
}

// Taking the events empties the watcher, so each is posted once. The caller makes sure that a
// watcher exists.
void PostEvents(QuavixDetect* self) {
    for (const WatchedEvent& e : self->state->watcher->TakeEvents()) {
        PostEvent(self, e);
    }
}

// A new watcher for the current format and properties; report: the old one's stream ends here
// first (a press still sounding is posted), else what it held is dropped (a flush).
bool Restart(QuavixDetect* self, bool report) {
    DetectState& s = *self->state;
    // Finishing and posting must come before the clock is reset, or the last press would have no
    // running time to convert to.
    if (s.watcher && report) {
        s.watcher->Finish();
        PostEvents(self);
    }
    s.watcher.reset();
    s.clock.Reset();
    // The lock covers just the copy, so neither building the watcher nor posting an error happens
    // while it is held.
    GST_OBJECT_LOCK(self);
    const WatchSettings settings = self->settings;
    GST_OBJECT_UNLOCK(self);
    try {
        // The constructor throws for a rate or channel count it does not take. The exception must
        // stop here, because the callers are GStreamer's C callbacks. The watcher then stays
        // empty, and TransformIp answers later buffers with not-negotiated.
        s.watcher = std::make_unique<CKeyWatcher>(s.format, s.channels, s.rate, settings);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", e.what()), (nullptr));
        return false;
    }
    return true;
}

gboolean Setup(GstAudioFilter* filter, const GstAudioInfo* info) {
    QuavixDetect* self = QUAVIX_DETECT(filter);
    DetectState& s = *self->state;
    // This has to run before format, channels and rate are overwritten and while the clock is
    // still anchored at the old rate, so that the closing press gets its proper times.
    if (s.watcher) { // a format change: the stream so far ends in the old format
        s.watcher->Finish();
        PostEvents(self);
        s.watcher.reset();
    }
    if (!FormatOf(GST_AUDIO_INFO_FORMAT(info), s.format)) {
        return FALSE;
    }
    s.channels = GST_AUDIO_INFO_CHANNELS(info);
    s.rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(info));
    // No report is asked for, since the old stream has already been ended and posted above.
    return Restart(self, false) ? TRUE : FALSE;
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    QuavixDetect* self = QUAVIX_DETECT(trans);
    DetectState& s = *self->state;
    if (!s.watcher) {
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // A discontinuity flag alone does not cut the stream: the timestamp must also jump against the
    // frames counted so far, so a key can continue across a flagged but gapless buffer. The order
    // of the tests matters, as Restart has side effects and may run only after a real jump.
    if (GST_BUFFER_IS_DISCONT(buffer) && s.clock.Jumps(pts, s.watcher->Frames()) && !Restart(self, true)) {
        return GST_FLOW_ERROR;
    }
    // The first buffer after a restart gives frame 0 its time, using the segment in force now. It
    // must happen before PostEvents, which converts frames through this anchor.
    if (!s.clock.Anchored()) {
        s.clock.Anchor(trans->segment, pts, s.rate);
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("cannot read a buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    // Bytes per frame over all channels: for 16-bit stereo it is 4, so a 4096-byte buffer holds
    // 1024 frames. The division drops an incomplete last frame.
    const int frameBytes = GST_AUDIO_INFO_BPF(&GST_AUDIO_FILTER(self)->info);
    s.watcher->Take(map.data, map.size / static_cast<std::size_t>(frameBytes));
    gst_buffer_unmap(buffer, &map);
    PostEvents(self);
    return GST_FLOW_OK;
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
    QuavixDetect* self = QUAVIX_DETECT(trans);
    // Events that arrive before the first format find no watcher and have nothing to end.
    if (self->state->watcher) {
        switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_STOP: // what was held before a flush is gone
            Restart(self, false);
            break;
        case GST_EVENT_EOS: // a press still sounding ends with the stream
        case GST_EVENT_SEGMENT:
            // Runs before the parent handles the event, so the last press is posted ahead of the
            // end of stream going downstream. For a new segment, the fresh clock is anchored by
            // the next buffer, when the base class has already stored that segment.
            Restart(self, true);
            break;
        default:
            break;
        }
    }
    return GST_BASE_TRANSFORM_CLASS(quavix_detect_parent_class)->sink_event(trans, event);
}

// Drops the watcher without finishing it, so a press still sounding is not posted. The next start
// builds a new one in Setup.
gboolean Stop(GstBaseTransform* trans) {
    QUAVIX_DETECT(trans)->state->watcher.reset();
    return TRUE;
}

// Only the stored settings change here; a running watcher keeps its own until Restart builds the
// next. The lock pairs with the copy made there, as an application may set properties from another
// thread.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    QuavixDetect* self = QUAVIX_DETECT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_RULE:
        self->settings.rule = static_cast<PressRule>(g_value_get_enum(value));
        break;
    case PROP_EACH_CHANNEL:
        self->settings.eachChannel = g_value_get_boolean(value) != FALSE;
        break;
    case PROP_START_MESSAGES:
        self->settings.beginnings = g_value_get_boolean(value) != FALSE;
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    QuavixDetect* self = QUAVIX_DETECT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_RULE:
        g_value_set_enum(value, static_cast<gint>(self->settings.rule));
        break;
    case PROP_EACH_CHANNEL:
        g_value_set_boolean(value, self->settings.eachChannel);
        break;
    case PROP_START_MESSAGES:
        g_value_set_boolean(value, self->settings.beginnings);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    // The state goes first, because the parent's finalize is the last step before the instance
    // memory is released.
    delete QUAVIX_DETECT(object)->state;
    G_OBJECT_CLASS(quavix_detect_parent_class)->finalize(object);
}

} // namespace

static void quavix_detect_class_init(QuavixDetectClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    g_object_class_install_property(
        object, PROP_RULE,
        g_param_spec_enum(
            "rule", "Rule",
            "Which rule finds the keys: the key validator (talk-off discipline; a press is posted once "
            "it is certain) or the detector's plain block decisions",
            QUAVIX_TYPE_RULE, static_cast<gint>(PressRule::Validated), kSettingFlags));
    g_object_class_install_property(
        object, PROP_EACH_CHANNEL,
        g_param_spec_boolean(
            "each-channel", "Each channel",
            "Find the keys of each channel on its own (a press per channel, channel 1, 2, ...) "
            "instead of the channels together (channel 0: mono as it is, stereo left + right, "
            "more channels averaged)",
            FALSE, kSettingFlags));
    g_object_class_install_property(
        object, PROP_START_MESSAGES,
        g_param_spec_boolean(
            "start-messages", "Start messages",
            "Also post quavix-key-start when a key begins (the validator: once its tone has held "
            "about 25 ms, before it is judged) and quavix-key-refused when that key makes no press",
            FALSE, kSettingFlags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Quavix DTMF key finder", "Filter/Analyzer/Audio",
        "Passes audio through untouched and posts a dtmf-event element message per DTMF key press (type 1, "
        "number, "
        "method 2, as dtmfdetect) with key, start, end (running time), channel, row_dbfs and col_dbfs",
        "The Quavix developers <maintainers@quavix.invalid>");
    GstCaps* caps = AudioCaps("S16LE, S32LE, F32LE, F64LE");
    gst_audio_filter_class_add_pad_templates(GST_AUDIO_FILTER_CLASS(klass), caps);
    // The pad templates hold their own reference, so the one from AudioCaps is released here.
    gst_caps_unref(caps);

    GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
    trans->transform_ip = TransformIp;
    // Keeps TransformIp being called although the element is in passthrough; without it the base
    // class would forward buffers unseen and no key would be found.
    trans->transform_ip_on_passthrough = TRUE;
    trans->sink_event = SinkEvent;
    trans->stop = Stop;
    GST_AUDIO_FILTER_CLASS(klass)->setup = Setup;
    // Marks the enumeration as part of the plugin's interface, so that documentation tools list
    // it.
    gst_type_mark_as_plugin_api(QUAVIX_TYPE_RULE, static_cast<GstPluginAPIFlags>(0));
}

static void quavix_detect_init(QuavixDetect* self) {
    // These defaults must agree with those in the property specifications: validated rule,
    // channels together, no start messages.
    self->settings = WatchSettings{};
    self->state = new DetectState;
    // Passthrough hands the same buffer on without requiring it to be writable, which is why
    // TransformIp maps it for reading only.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

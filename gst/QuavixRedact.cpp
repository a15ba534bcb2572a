#include "QuavixRedact.h"

#include "ElementSupport.h"
#include "StreamClock.h"
#include "redact/StreamRedactor.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

enum { PROP_0, PROP_GUARD, PROP_FILL, PROP_ONLY_KEY_CHANNEL, PROP_DELAY };

// What the streaming thread keeps between buffers.
struct RedactState {
    RawFormat format = RawFormat::S16le;
    int channels = 1;
    std::uint32_t rate = 8000;
    std::size_t frameBytes = 2;
    std::unique_ptr<CStreamRedactor> redactor; // none before the first format
    CStreamClock clock;
    std::vector<std::uint8_t> due; // masked bytes not yet sent on
    std::uint64_t takenFrames = 0; // frames taken since the clock's anchor
    std::uint64_t sentFrames = 0;  // frames sent on since the clock's anchor
    bool discont = true;           // the next buffer sent on starts a new run of frames
};

} // namespace

struct _QuavixRedact {
    GstAudioFilter parent;
    RedactSettings settings; // the properties, under the object lock
    RedactState* state;
};

G_DEFINE_TYPE(QuavixRedact, quavix_redact, GST_TYPE_AUDIO_FILTER)

namespace {

bool FormatOf(GstAudioFormat format, RawFormat& out) {
    switch (format) {
    case GST_AUDIO_FORMAT_S16LE:
        out = RawFormat::S16le;
        return true;
    case GST_AUDIO_FORMAT_S16BE:
        out = RawFormat::S16be;
        return true;
    case GST_AUDIO_FORMAT_U8:
        out = RawFormat::U8;
        return true;
    case GST_AUDIO_FORMAT_S8:
        out = RawFormat::S8;
        return true;
    case GST_AUDIO_FORMAT_F32LE:
        out = RawFormat::F32le;
        return true;
    default:
        return false;
    }
}

RedactSettings Settings(QuavixRedact* self) {
    GST_OBJECT_LOCK(self);
    const RedactSettings settings = self->settings;
    GST_OBJECT_UNLOCK(self);
    return settings;
}

// A span is posted once every frame of it has been masked: its times, its channel, no keys.
void PostSpan(QuavixRedact* self, const RedactSpan& span) {
    GstStructure* s = gst_structure_new("quavix-masked", "channel", G_TYPE_INT, span.channel, nullptr);
    PostTimedMessage(GST_ELEMENT(self), s, self->state->clock, span.startFrame, span.endFrame);
}

bool MakeRedactor(QuavixRedact* self) {
    RedactState& s = *self->state;
    s.clock.Reset();
    s.due.clear();
    s.takenFrames = 0;
    s.sentFrames = 0;
    s.discont = true;
    try {
        s.redactor =
            std::make_unique<CStreamRedactor>(s.format, s.channels, s.rate, Settings(self),
                                              [self](const RedactSpan& span) { PostSpan(self, span); });
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", e.what()), (nullptr));
        return false;
    }
    return true;
}

// The masked bytes due, as one buffer stamped where its frames lie; null when none are due.
GstBuffer* TakeDue(QuavixRedact* self) {
    RedactState& s = *self->state;
    const std::size_t frames = s.due.size() / s.frameBytes;
    if (frames == 0) {
        return nullptr;
    }
    const std::size_t bytes = frames * s.frameBytes;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, s.due.data(), bytes);
    s.due.erase(s.due.begin(), s.due.begin() + static_cast<std::ptrdiff_t>(bytes));
    GST_BUFFER_PTS(buffer) = s.clock.Time(s.sentFrames);
    GST_BUFFER_DURATION(buffer) = s.clock.Time(s.sentFrames + frames) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = s.sentFrames;
    GST_BUFFER_OFFSET_END(buffer) = s.sentFrames + frames;
    if (s.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        s.discont = false;
    }
    s.sentFrames += frames;
    return buffer;
}

// The end of a run of frames (end of stream, new format or segment, a gap): every frame held is
// masked and sent on before what ends it, and a new masker starts.
GstFlowReturn Drain(QuavixRedact* self) {
    RedactState& s = *self->state;
    if (!s.redactor) {
        return GST_FLOW_OK;
    }
    GstFlowReturn result = GST_FLOW_OK;
    if (s.clock.Anchored()) {
        s.redactor->Finish(s.due);
        if (GstBuffer* buffer = TakeDue(self)) {
            result = gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(self), buffer);
        }
    }
    return MakeRedactor(self) ? result : GST_FLOW_ERROR;
}

gboolean Setup(GstAudioFilter* filter, const GstAudioInfo* info) {
    QuavixRedact* self = QUAVIX_REDACT(filter);
    RedactState& s = *self->state;
    if (!FormatOf(GST_AUDIO_INFO_FORMAT(info), s.format)) {
        return FALSE;
    }
    s.channels = GST_AUDIO_INFO_CHANNELS(info);
    s.rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(info));
    s.frameBytes = static_cast<std::size_t>(GST_AUDIO_INFO_BPF(info));
    return MakeRedactor(self) ? TRUE : FALSE;
}

GstFlowReturn SubmitInput(GstBaseTransform* trans, gboolean, GstBuffer* input) {
    QuavixRedact* self = QUAVIX_REDACT(trans);
    RedactState& s = *self->state;
    if (!s.redactor) {
        gst_buffer_unref(input);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const GstClockTime pts = GST_BUFFER_PTS(input);
    GstFlowReturn result = GST_FLOW_OK;
    if (GST_BUFFER_IS_DISCONT(input) && s.clock.Jumps(pts, s.takenFrames)) {
        result = Drain(self);
    }
    if (!s.clock.Anchored()) {
        s.clock.Anchor(trans->segment, pts, s.rate);
    }
    GstMapInfo map;
    if (gst_buffer_map(input, &map, GST_MAP_READ)) {
        s.redactor->Take(map.data, map.size, s.due);
        s.takenFrames += map.size / s.frameBytes;
        gst_buffer_unmap(input, &map);
    } else {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("cannot read a buffer"), (nullptr));
        result = GST_FLOW_ERROR;
    }
    gst_buffer_unref(input);
    return result;
}

GstFlowReturn GenerateOutput(GstBaseTransform* trans, GstBuffer** out) {
    *out = TakeDue(QUAVIX_REDACT(trans));
    return GST_FLOW_OK;
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
    QuavixRedact* self = QUAVIX_REDACT(trans);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP: // what was held before a flush is gone
        if (self->state->redactor) {
            MakeRedactor(self);
        }
        break;
    case GST_EVENT_EOS:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
        Drain(self);
        break;
    default:
        break;
    }
    return GST_BASE_TRANSFORM_CLASS(quavix_redact_parent_class)->sink_event(trans, event);
}

// Downstream waits the masker's delay longer for each frame.
gboolean Query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
    QuavixRedact* self = QUAVIX_REDACT(trans);
    if (!GST_BASE_TRANSFORM_CLASS(quavix_redact_parent_class)->query(trans, direction, query)) {
        return FALSE;
    }
    if (direction == GST_PAD_SRC && GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        gboolean live = FALSE;
        GstClockTime min = 0;
        GstClockTime max = 0;
        gst_query_parse_latency(query, &live, &min, &max);
        const auto delay =
            static_cast<GstClockTime>(CStreamRedactor::LookAheadMs(Settings(self).guardMs) * GST_MSECOND);
        gst_query_set_latency(query, live, min + delay, GST_CLOCK_TIME_IS_VALID(max) ? max + delay : max);
    }
    return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
    RedactState& s = *QUAVIX_REDACT(trans)->state;
    s.redactor.reset();
    s.due.clear();
    return TRUE;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    QuavixRedact* self = QUAVIX_REDACT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_GUARD:
        self->settings.guardMs = g_value_get_double(value);
        break;
    case PROP_FILL:
        self->settings.fill = static_cast<RedactFill>(g_value_get_enum(value));
        break;
    case PROP_ONLY_KEY_CHANNEL:
        self->settings.onlyKeyChannel = g_value_get_boolean(value) != FALSE;
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    QuavixRedact* self = QUAVIX_REDACT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_GUARD:
        g_value_set_double(value, self->settings.guardMs);
        break;
    case PROP_FILL:
        g_value_set_enum(value, static_cast<gint>(self->settings.fill));
        break;
    case PROP_ONLY_KEY_CHANNEL:
        g_value_set_boolean(value, self->settings.onlyKeyChannel);
        break;
    case PROP_DELAY:
        g_value_set_uint64(value, static_cast<guint64>(CStreamRedactor::LookAheadMs(self->settings.guardMs) *
                                                       static_cast<double>(GST_MSECOND)));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    delete QUAVIX_REDACT(object)->state;
    G_OBJECT_CLASS(quavix_redact_parent_class)->finalize(object);
}

} // namespace

static void quavix_redact_class_init(QuavixRedactClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    const RedactSettings defaults;
    g_object_class_install_property(object, PROP_GUARD,
                                    g_param_spec_double("guard", "Guard (ms)",
                                                        "Milliseconds masked on either side of each key", 0.0,
                                                        kMaxGuardMs, defaults.guardMs, kSettingFlags));
    g_object_class_install_property(object, PROP_FILL,
                                    g_param_spec_enum("fill", "Fill", "What a masked span is filled with",
                                                      QUAVIX_TYPE_FILL, static_cast<gint>(defaults.fill),
                                                      kSettingFlags));
    g_object_class_install_property(
        object, PROP_ONLY_KEY_CHANNEL,
        g_param_spec_boolean("only-key-channel", "Only the key's channel",
                             "Mask only the channel that carries a key instead of every channel", FALSE,
                             kSettingFlags));
    g_object_class_install_property(
        object, PROP_DELAY,
        g_param_spec_uint64(
            "delay", "Delay (ns)",
            "How long each frame is held back so that a key is masked from its first frame: the "
            "guard plus 50 ms, at most 100 ms (added to the pipeline's latency)",
            0, G_MAXUINT64, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Quavix DTMF key masker", "Filter/Effect/Audio",
        "Masks every DTMF key in the passing audio (the frames held back by the delay) and posts a "
        "quavix-masked "
        "element message per masked span with start, end (running time) and channel, without the keys",
        "The Quavix developers <maintainers@quavix.invalid>");
    GstCaps* caps = AudioCaps("S16LE, S16BE, F32LE, S8, U8");
    gst_audio_filter_class_add_pad_templates(GST_AUDIO_FILTER_CLASS(klass), caps);
    gst_caps_unref(caps);

    GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
    trans->submit_input_buffer = SubmitInput;
    trans->generate_output = GenerateOutput;
    trans->sink_event = SinkEvent;
    trans->query = Query;
    trans->stop = Stop;
    GST_AUDIO_FILTER_CLASS(klass)->setup = Setup;
    gst_type_mark_as_plugin_api(QUAVIX_TYPE_FILL, static_cast<GstPluginAPIFlags>(0));
}

static void quavix_redact_init(QuavixRedact* self) {
    self->settings = RedactSettings{};
    self->state = new RedactState;
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), FALSE);
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}

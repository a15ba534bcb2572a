/*
 * Keeps libpulse behind a table of function pointers with a single list macro as its source: the
 * list expands into the members of PulseApi here and is handed to the loader in LoadPulseApi.
 * Forwarding macros follow the table, so code written with the plain libpulse names calls through
 * g_PulseApi unchanged. LoadPulseApi must have returned true before the first such call, as the
 * pointers start out null. With QUAVIX_LOAD_SOUND_AT_RUNTIME off there is neither table nor
 * forwarding: calls bind to the library directly and LoadPulseApi just returns true.
 */
#pragma once
// libpulse, resolved at first use instead of at start-up: a program that only reads files never
// maps it (nor the dozens of libraries it drags in). The backend's sources include this header
// instead of <pulse/pulseaudio.h>; where the library is loaded at run time, the macros below turn
// every libpulse call into a call through the table.
#include <pulse/pulseaudio.h>

#define QUAVIX_PULSE_FUNCTIONS(X)                                                                            \
    X(pa_channel_map_init_extend)                                                                            \
    X(pa_context_connect)                                                                                    \
    X(pa_context_disconnect)                                                                                 \
    X(pa_context_errno)                                                                                      \
    X(pa_context_get_server_info)                                                                            \
    X(pa_context_get_sink_info_list)                                                                         \
    X(pa_context_get_source_info_list)                                                                       \
    X(pa_context_get_state)                                                                                  \
    X(pa_context_new_with_proplist)                                                                          \
    X(pa_context_set_state_callback)                                                                         \
    X(pa_context_set_subscribe_callback)                                                                     \
    X(pa_context_subscribe)                                                                                  \
    X(pa_context_unref)                                                                                      \
    X(pa_frame_size)                                                                                         \
    X(pa_gettimeofday)                                                                                       \
    X(pa_operation_cancel)                                                                                   \
    X(pa_operation_get_state)                                                                                \
    X(pa_operation_unref)                                                                                    \
    X(pa_proplist_free)                                                                                      \
    X(pa_proplist_new)                                                                                       \
    X(pa_proplist_sets)                                                                                      \
    X(pa_sample_spec_valid)                                                                                  \
    X(pa_stream_begin_write)                                                                                 \
    X(pa_stream_connect_playback)                                                                            \
    X(pa_stream_connect_record)                                                                              \
    X(pa_stream_cork)                                                                                        \
    X(pa_stream_disconnect)                                                                                  \
    X(pa_stream_drop)                                                                                        \
    X(pa_stream_flush)                                                                                       \
    X(pa_stream_get_state)                                                                                   \
    X(pa_stream_new)                                                                                         \
    X(pa_stream_peek)                                                                                        \
    X(pa_stream_set_read_callback)                                                                           \
    X(pa_stream_set_state_callback)                                                                          \
    X(pa_stream_set_write_callback)                                                                          \
    X(pa_stream_unref)                                                                                       \
    X(pa_stream_write)                                                                                       \
    X(pa_strerror)                                                                                           \
    X(pa_threaded_mainloop_free)                                                                             \
    X(pa_threaded_mainloop_get_api)                                                                          \
    X(pa_threaded_mainloop_lock)                                                                             \
    X(pa_threaded_mainloop_new)                                                                              \
    X(pa_threaded_mainloop_signal)                                                                           \
    X(pa_threaded_mainloop_start)                                                                            \
    X(pa_threaded_mainloop_stop)                                                                             \
    X(pa_threaded_mainloop_unlock)                                                                           \
    X(pa_threaded_mainloop_wait)                                                                             \
    X(pa_timeval_add)                                                                                        \
    X(pa_usec_to_bytes)

// Loads libpulse and resolves every function above, once per process; false, with a trace line,
// when the library or one of its functions is missing (then nothing may call libpulse). Any
// thread; the first call takes a once-flag, later ones only read it.
bool LoadPulseApi();

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
// Filled once by LoadPulseApi and only read afterwards; its readers run after a successful load
// (libpulse's own threads start later still), so reading it needs no lock.
struct PulseApi {
// decltype takes the exact signature from the libpulse declaration, so calls through the table are
// type-checked like direct ones. For pa_strerror this gives decltype(&::pa_strerror) pa_strerror =
// nullptr; the leading :: names the global function, not the member being declared. The expansion
// has to come before the forwarding macros, which would otherwise rewrite the names inside it.
#define QUAVIX_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    // Makes one member per list entry, named exactly like the function, which the forwarding
    // macros rely on.
    QUAVIX_PULSE_FUNCTIONS(QUAVIX_PULSE_POINTER)
#undef QUAVIX_PULSE_POINTER
};
// The one table of the program, defined in PulseApi.cpp: a single load serves every source that
// includes this header.
extern PulseApi g_PulseApi;

#ifndef QUAVIX_PULSE_NO_FORWARDING

// Each macro replaces the bare name: pa_strerror(e) becomes (g_PulseApi.pa_strerror)(e). The name
// inside the replacement stays as it is, because a macro is not expanded again within its own
// expansion. No macro takes parameters, so a name used without a call is forwarded too and yields
// the stored pointer; with & in front it would yield the address of the table's member instead.
// The preprocessor knows no scopes: a variable or member elsewhere that has one of these names is
// rewritten as well. PulseApi.cpp switches the macros off for that reason, since it needs the
// names untouched to fill the table.
#define pa_channel_map_init_extend (g_PulseApi.pa_channel_map_init_extend)
// Only whole identifiers are replaced, so types such as pa_context and the library's constants
// keep their meaning.
#define pa_context_connect (g_PulseApi.pa_context_connect)
#define pa_context_disconnect (g_PulseApi.pa_context_disconnect)
#define pa_context_errno (g_PulseApi.pa_context_errno)
#define pa_context_get_server_info (g_PulseApi.pa_context_get_server_info)
#define pa_context_get_sink_info_list (g_PulseApi.pa_context_get_sink_info_list)
#define pa_context_get_source_info_list (g_PulseApi.pa_context_get_source_info_list)
#define pa_context_get_state (g_PulseApi.pa_context_get_state)
#define pa_context_new_with_proplist (g_PulseApi.pa_context_new_with_proplist)
#define pa_context_set_state_callback (g_PulseApi.pa_context_set_state_callback)
#define pa_context_set_subscribe_callback (g_PulseApi.pa_context_set_subscribe_callback)
#define pa_context_subscribe (g_PulseApi.pa_context_subscribe)
#define pa_context_unref (g_PulseApi.pa_context_unref)
// Even plain calculations such as this one and pa_usec_to_bytes live in the library, so they too
// need a successful load first.
#define pa_frame_size (g_PulseApi.pa_frame_size)
#define pa_gettimeofday (g_PulseApi.pa_gettimeofday)
#define pa_operation_cancel (g_PulseApi.pa_operation_cancel)
#define pa_operation_get_state (g_PulseApi.pa_operation_get_state)
#define pa_operation_unref (g_PulseApi.pa_operation_unref)
#define pa_proplist_free (g_PulseApi.pa_proplist_free)
#define pa_proplist_new (g_PulseApi.pa_proplist_new)
#define pa_proplist_sets (g_PulseApi.pa_proplist_sets)
#define pa_sample_spec_valid (g_PulseApi.pa_sample_spec_valid)
#define pa_stream_begin_write (g_PulseApi.pa_stream_begin_write)
#define pa_stream_connect_playback (g_PulseApi.pa_stream_connect_playback)
#define pa_stream_connect_record (g_PulseApi.pa_stream_connect_record)
#define pa_stream_cork (g_PulseApi.pa_stream_cork)
#define pa_stream_disconnect (g_PulseApi.pa_stream_disconnect)
#define pa_stream_drop (g_PulseApi.pa_stream_drop)
#define pa_stream_flush (g_PulseApi.pa_stream_flush)
#define pa_stream_get_state (g_PulseApi.pa_stream_get_state)
// Covers this exact name only: a longer one such as pa_stream_new_with_proplist would need an
// entry and a macro of its own.
#define pa_stream_new (g_PulseApi.pa_stream_new)
#define pa_stream_peek (g_PulseApi.pa_stream_peek)
#define pa_stream_set_read_callback (g_PulseApi.pa_stream_set_read_callback)
#define pa_stream_set_state_callback (g_PulseApi.pa_stream_set_state_callback)
#define pa_stream_set_write_callback (g_PulseApi.pa_stream_set_write_callback)
#define pa_stream_unref (g_PulseApi.pa_stream_unref)
#define pa_stream_write (g_PulseApi.pa_stream_write)
// Goes through the table as well, so it cannot put a failed load into words; the trace line of
// LoadPulseApi has to do that.
#define pa_strerror (g_PulseApi.pa_strerror)
#define pa_threaded_mainloop_free (g_PulseApi.pa_threaded_mainloop_free)
// The pa_mainloop_api it returns is itself a struct of function pointers, so calls made through
// that struct need no entries here.
#define pa_threaded_mainloop_get_api (g_PulseApi.pa_threaded_mainloop_get_api)
#define pa_threaded_mainloop_lock (g_PulseApi.pa_threaded_mainloop_lock)
#define pa_threaded_mainloop_new (g_PulseApi.pa_threaded_mainloop_new)
#define pa_threaded_mainloop_signal (g_PulseApi.pa_threaded_mainloop_signal)
#define pa_threaded_mainloop_start (g_PulseApi.pa_threaded_mainloop_start)
#define pa_threaded_mainloop_stop (g_PulseApi.pa_threaded_mainloop_stop)
#define pa_threaded_mainloop_unlock (g_PulseApi.pa_threaded_mainloop_unlock)
#define pa_threaded_mainloop_wait (g_PulseApi.pa_threaded_mainloop_wait)
#define pa_timeval_add (g_PulseApi.pa_timeval_add)
// The forwarding lines keep the alphabetical order of the list above, so the two can be compared
// entry by entry.
#define pa_usec_to_bytes (g_PulseApi.pa_usec_to_bytes)
#endif
#endif

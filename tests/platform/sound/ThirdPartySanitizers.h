#pragma once
// Sanitizer settings for test programs that use PortAudio, for faults in the libraries beneath it
// that our code cannot mend. Include in exactly one source file of a test program; without a
// sanitizer nothing calls these.
//
// Leaks: the modules that ALSA loads while PortAudio probes allocate in their static
// initialisers and never free, and ALSA unloads them at Pa_Terminate so their frames cannot be
// named. Those allocations are found through ALSA's loader further up the stack, which only the
// slow unwinder reaches.
//
// Races: ALSA's pulse plugin, opened by PortAudio, runs libpulse on a main loop thread of its own,
// and the race detector cannot follow the uninstrumented library's synchronisation. A library's
// frames only show in a report as the caller of an intercepted call (memcpy, a mutex), so the
// suppression below covers accesses made by libpulse itself: our ring code, run by PortAudio's
// or our own libpulse thread, stays checked.
//
// A PortAudio start that its dying server leaves hanging (the stream is then left to a thread of
// its own) never joins the stream thread that PortAudio made for it, nor frees what that thread
// allocated: a thread leak and a leak with PortAudio's frames only (our callbacks never allocate).

extern "C" const char* __lsan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:snd_dlopen\nleak:libportaudio\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse\nthread:libportaudio\n";
}

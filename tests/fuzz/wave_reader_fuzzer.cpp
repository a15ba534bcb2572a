// libFuzzer target: the wave reader over arbitrary bytes.
#include "WaveReaderInput.h"

#include "platform/Trace.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refused input reports; a report per run would drown the fuzzer's own output.
    TraceSetSink([](std::string_view, int, std::string_view) {});
    SetErrorBoxHandler([](const std::string&, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadWaveInput(data, size);
    return 0;
}

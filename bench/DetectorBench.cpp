// Samples per second through CInGoerzel::OnData, for each kernel, at the lowest and highest
// rate of the dialog. Input: keys with noise, 16-bit stereo, handed over in capture-sized
// blocks; the owner frees each record as the dialog does.
#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"
#include "detector/KeyValidator.h"
#include "tests/support/DtmfSignal.h"

#include <benchmark/benchmark.h>

namespace {

class CFreeingWnd : public CWnd {
public:
    bool PostMessage(UINT message, WPARAM, LPARAM lParam) override {
        if (message == WM_DTMF_MAGNITUDES) {
            // The message hands over ownership of the record; without this delete the benchmark
            // would leak one per message.
            delete reinterpret_cast<CMagnitudes*>(lParam);
        }
        return true;
    }
};

// Eight keys of 60 ms, each followed by 65 ms of gap, make about one second of signal. The seed is
// fixed, so runs at one rate use the same settings.
quavix::test::CSignal MakeSignal(std::uint32_t rate) {
    quavix::test::CSignal signal(rate, 3);
    signal.Noise(-40);
    for (char key : std::string("1590*#AD")) {
        signal.Key(key, 60).Gap(65);
    }
    return signal;
}

void OnData(benchmark::State& state, BankKernel kernel) {
    if (!BankKernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto signal = MakeSignal(rate);
    CFreeingWnd wnd;
    CInGoerzel detector(&wnd);
    // Format, engine and kernel are set up before the timed loop, so the measurement covers OnData
    // alone.
    detector.SetWaveFormat(rate, 2, 16);
    detector.PrepareEngine();
    detector.SetKernel(kernel);
    constexpr std::int32_t kBlock = 4096;
    for (auto _ : state) {
        for (std::int32_t at = 0; at < signal.ByteCount(); at += kBlock) {
            // The last block may be shorter: 32000 bytes are passed as seven blocks of 4096 and
            // one of 3328.
            detector.OnData(signal.Bytes() + at, std::min(kBlock, signal.ByteCount() - at));
        }
        benchmark::ClobberMemory();
    }
    // An item is a stereo frame, not a single sample value or byte.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(signal.FrameCount()));
    // Labels the row with the resolved kernel, so the Auto row names the one that actually ran.
    state.SetLabel(BankKernelName(ResolveBankKernel(kernel)));
}

BENCHMARK_CAPTURE(OnData, auto, BankKernel::Auto) -> Arg(8000) -> Arg(48000);
BENCHMARK_CAPTURE(OnData, baseline, BankKernel::Baseline)->Arg(8000)->Arg(48000);
BENCHMARK_CAPTURE(OnData, avx2, BankKernel::Avx2)->Arg(8000)->Arg(48000);
BENCHMARK_CAPTURE(OnData, plain, BankKernel::Plain)->Arg(8000)->Arg(48000);

class CCountingSink : public IKeyPressSink {
public:
    void OnKeyPress(const CKeyPress&) override { ++m_Presses; }
    std::int64_t m_Presses = 0;
};

// The key validator alone on the same frames, as quavix-decode's default mode feeds it.
void Validator(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto signal = MakeSignal(rate);
    CCountingSink sink;
    CKeyValidator validator(&sink);
    validator.Restart(rate);
    // 4096 bytes at 4 bytes per 16-bit stereo frame are 1024 frames, the same block size as in
    // OnData above.
    constexpr std::size_t kFrames = 4096 / 4;
    for (auto _ : state) {
        for (std::size_t at = 0; at < signal.FrameCount(); at += kFrames) {
            validator.TakeFrames(signal.Bytes() + at * 4, std::min(kFrames, signal.FrameCount() - at), 0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(signal.FrameCount()));
    // The sink is not reset between iterations, so this is the total over the whole run and grows
    // with the iteration count.
    state.counters["presses"] = static_cast<double>(sink.m_Presses);
}

BENCHMARK(Validator)->Arg(8000)->Arg(48000);

} // namespace

BENCHMARK_MAIN();

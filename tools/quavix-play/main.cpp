// quavix-play: plays a wave file in a loop, or synthesises a DTMF key sequence and writes it to
// a wave file or plays it once. The users of the playback device and of the wave-file writer.
#include "DtmfSequence.h"
#include "PlayOptions.h"
#include "PlaySession.h"
#include "WaveOutput.h"

#include "audio/WaveSettings.h"
#include "tools/common/DeviceListing.h"
#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolOutput.h"
#include "platform/Utf8Path.h"
#include "wavefile/WaveFile.h"

#include "QuavixVersion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFrameBytes = 2 * kChannels;

// Empty when the file can be played; otherwise why not.
std::string CheckPlayable(const std::string& path) {
    CToolDiagnostics quiet;
    CWaveFile file;
    if (FAILED(file.Open(path.c_str(), nullptr, 1))) {
        std::error_code ec;
        return std::filesystem::exists(Utf8Path(path), ec) ? "not a readable wave file" : "no such file";
    }
    const WAVEFORMATEX* format = file.GetFormat();
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) {
        return "not a PCM wave file (format tag " + std::to_string(format ? format->wFormatTag : 0) + ")";
    }
    if (format->nBlockAlign == 0 || format->nAvgBytesPerSec == 0 || format->nSamplesPerSec == 0) {
        return "unsupported format (a block alignment, rate or byte rate of 0)";
    }
    return {};
}

// A PCM wave file plays as it is; any other sound file is converted to one first.
int PlayFile(const PlayOptions& o) {
    PlaySession::StopRule rule;
    rule.seconds = o.seconds;
    const std::string wave = CheckPlayable(o.file);
    if (wave.empty()) {
        return PlaySession::Play(o.file, o.device, rule);
    }
    if (wave == "no such file") {
        return PlaySession::Fail(o.file + ": " + wave);
    }
    TempWaveFile temp;
    if (!temp.Valid()) {
        return PlaySession::Fail("cannot create a temporary file");
    }
    std::string reason;
    {
        CToolDiagnostics quiet;
        reason = ConvertToWave(o.file, temp.Path());
    }
    if (!reason.empty()) {
        return PlaySession::Fail(o.file + ": " + reason);
    }
    return PlaySession::Play(temp.Path(), o.device, rule);
}

// The file's bytes on standard output.
std::string CopyToOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        if (!WriteOut(block.data(), static_cast<std::size_t>(in.gcount()))) {
            return {}; // said at the end
        }
    }
    return in.bad() ? "cannot read the temporary file back" : std::string();
}

// "-" writes the sound to standard output: a wave file (or what --encoding asks for in one)
// made whole in a temporary file first, so that its sizes are right even through a pipe.
int WriteKeys(const PlayOptions& o) {
    const DtmfSequence sequence(o.tones);
    CToolDiagnostics quiet;
    const bool toOutput = o.output == "-";
    TempWaveFile temp;
    if (toOutput && !temp.Valid()) {
        return PlaySession::Fail("cannot create a temporary file");
    }
    const std::string& path = toOutput ? temp.Path() : o.output;
    std::string reason = WriteSound(path, o.tones.rate, kChannels, sequence.Synthesise(o.keys, kChannels), o.encoding);
    if (reason.empty() && toOutput) {
        reason = CopyToOutput(path);
    }
    return reason.empty() ? 0 : PlaySession::Fail((toOutput ? std::string("standard output") : o.output) + ": " + reason);
}

// The sequence is played from a file of its own, followed by silence longer than two rings, so
// that the device's loop cannot bring the first key back before the tool stops it: the stop
// comes once the sequence and one ring of latency have passed the play position.
int PlayKeys(const PlayOptions& o) {
    const DtmfSequence sequence(o.tones);
    std::vector<std::int16_t> samples = sequence.Synthesise(o.keys, kChannels);
    const std::uint64_t sequenceBytes = samples.size() * sizeof(std::int16_t);
    const CWaveSettings ring;
    const std::uint64_t ringBytes =
        static_cast<std::uint64_t>(ring.m_NotifyLen - ring.m_NotifyLen % kFrameBytes) * ring.m_Buffs;
    const std::uint64_t byteRate = std::uint64_t{o.tones.rate} * kFrameBytes;
    const std::uint64_t padFrames = std::max<std::uint64_t>(2 * ringBytes / kFrameBytes, o.tones.rate);
    samples.resize(samples.size() + padFrames * kChannels, 0);

    TempWaveFile temp;
    if (!temp.Valid()) {
        return PlaySession::Fail("cannot create a temporary file");
    }
    {
        CToolDiagnostics quiet;
        const std::string reason = WriteWave(temp.Path(), o.tones.rate, kChannels, samples);
        if (!reason.empty()) {
            return PlaySession::Fail(temp.Path() + ": " + reason);
        }
    }
    PlaySession::StopRule rule;
    rule.heardBytes = sequenceBytes;
    rule.giveUpSeconds = 2.0 * static_cast<double>(sequenceBytes + ringBytes) / byteRate + 5.0;
    return PlaySession::Play(temp.Path(), o.device, rule);
}

int Run(const PlayOptions& options) {
    switch (options.mode) {
    case PlayOptions::Mode::Help:
        WriteOut(PlayOptions::Usage());
        return 0;
    case PlayOptions::Mode::Version:
        WriteOut(std::string("quavix-play ") + kQuavixVersion + "\n");
        return 0;
    case PlayOptions::Mode::ListDevices:
        return ListSoundDevices("quavix-play", SoundDeviceKind::Playback);
    case PlayOptions::Mode::PlayFile:
        return PlayFile(options);
    case PlayOptions::Mode::WriteKeys:
        return WriteKeys(options);
    case PlayOptions::Mode::PlayKeys:
        return PlayKeys(options);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    PlayOptions options;
    std::string error;
    if (!PlayOptions::Parse(argc, argv, options, error)) {
        return PlaySession::Fail(error);
    }
    return FinishOutput("quavix-play", Run(options));
}

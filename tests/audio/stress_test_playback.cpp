// Start/stop stress of the playback device on the simulated sound system. The test thread is
// the user-interface thread; a consumer thread stands in for the sound card and plays the ring
// in pieces of random size, never past what the worker has refilled. Every cycle starts the
// device on a patterned wave file, lets it play for a random while (to a block boundary that is
// then refilled, or cut off by a Stop that races the consumer), then stops or destroys the
// running device and checks what was heard and what the worker handed to OnData.
#include "stress_test_support.h"

#include "audio/DirectSoundOut.h"
#include "wavefile/WaveFile.h"

#include <memory>
#include <vector>

namespace stress_test {
namespace {

constexpr std::uint32_t kBlock = 4096; // the default notification block
// Longer than a refill can ever be (the ring: 5 blocks), and not a multiple of the ring, so the
// file wraps at a different ring offset in every lap.
constexpr std::uint32_t kFileBytes = 50004;

// One cycle's stream as the three threads see it.
struct PlaybackStream : StrayCalls {
    const std::vector<std::uint8_t>* file = nullptr; // the sample bytes of the wave file
    std::atomic<std::uint64_t> refilled{0};          // bytes handed to OnData this cycle
    std::atomic<std::uint64_t> mismatches{0};        // of them, bytes that were not the file's next ones
    std::atomic<std::uint64_t> heard{0};
    std::atomic<std::uint64_t> misheard{0}; // heard bytes that were not the file's next ones

    SoundCard<CSimulatedSoundBuffer> card; // the consumer's

    // The file's bytes from stream offset at on, the file repeated without end.
    std::uint64_t Differences(const std::uint8_t* bytes, std::uint64_t count, std::uint64_t at) const {
        std::uint64_t wrong = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            wrong += bytes[i] != (*file)[(at + i) % file->size()] ? 1 : 0;
        }
        return wrong;
    }
};

// The playback device with a check of every region it refills.
class CheckedPlayer : public StressedDevice<CDirectSoundOut, CSimulatedSoundBuffer> {
public:
    CheckedPlayer(CWnd* owner, CSimulatedSoundSystem& sim, PlaybackStream& stream)
        : StressedDevice(owner, stream.card, [&sim] { return sim.ActivePlayback(); }), m_Stream(stream) {}
    // Stops here, so that the worker never calls OnData through a half-destroyed object.
    ~CheckedPlayer() override { Stop(); }

    // Worker thread, device mutex held. The prefill holds the file's first ring of bytes; each
    // refill continues the file from there.
    bool OnData(const void* data, std::int32_t bytes) override {
        m_Stream.Count(GetState() == Running);
        const std::uint64_t at = m_Stream.refilled.load(std::memory_order_relaxed);
        m_Stream.mismatches.fetch_add(m_Stream.Differences(
            static_cast<const std::uint8_t*>(data), static_cast<std::uint64_t>(bytes), m_OutBufferSize + at));
        // Release: the consumer that sees the count sees the bytes written before it.
        m_Stream.refilled.store(at + static_cast<std::uint64_t>(bytes), std::memory_order_release);
        return true;
    }

private:
    PlaybackStream& m_Stream;
};

// The sound card: plays pieces of random size with random pauses, target bytes in all (0: until
// told to quit), and checks what it hears. It never plays a byte the worker has not written yet:
// the ring holds the prefill plus every refill, and it stays less than a ring ahead of them.
void PlayStream(PlaybackStream& stream, std::uint64_t target, const std::atomic<bool>& quit,
                std::uint32_t seed) {
    std::vector<std::uint8_t> piece;
    // A whole ring ahead of the refills, the play position would be back at the next write
    // offset, where a refill sees nothing to do and that lap is never refilled.
    const auto fits = [&](std::uint64_t heard, std::uint64_t count, CSimulatedSoundBuffer& ring) {
        return heard + count < ring.Size() + stream.refilled.load(std::memory_order_acquire);
    };
    const auto play = [&](std::uint64_t heard, std::uint64_t count, CSimulatedSoundBuffer& ring) {
        piece.resize(count);
        const std::uint32_t played = ring.Consume(static_cast<std::uint32_t>(count), piece.data());
        stream.misheard.fetch_add(stream.Differences(piece.data(), played, heard));
        stream.heard.store(heard + played);
        return played;
    };
    RunSoundCard(stream.card, target, quit, seed, fits, play);
}

// A 16-bit stereo 8000 Hz wave file of patterned bytes, written by the wave file class.
std::string WritePatternFile(std::vector<std::uint8_t>& bytes) {
    bytes.resize(kFileBytes);
    for (std::uint32_t i = 0; i < kFileBytes; ++i) {
        bytes[i] = PatternByte(7, i);
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 32000;
    const std::string path = audio_test::TempPath("stress-playback.wav");
    CWaveFile file;
    std::uint32_t written = 0;
    EXPECT_EQ(file.Open(path.c_str(), &format, 2), S_OK);
    EXPECT_EQ(file.Write(kFileBytes, bytes.data(), &written), S_OK);
    EXPECT_EQ(written, kFileBytes);
    EXPECT_EQ(file.Close(), S_OK);
    return path;
}

using PlaybackStress = StressFixture;

TEST_F(PlaybackStress, StartStopCyclesRefillEveryPlayedByteOnceInOrder) {
    std::vector<std::uint8_t> fileBytes;
    CWaveSettings settings;
    settings.m_FileName = WritePatternFile(fileBytes);
    ASSERT_FALSE(HasFailure());

    Watchdog watchdog("PlaybackStress");
    Random random(Seed() + 1);
    PlaybackStream stream;
    stream.file = &fileBytes;
    NullOwner owner;
    std::unique_ptr<CheckedPlayer> player;
    Figures figures;

    for (int cycle = 0; cycle < Cycles(); ++cycle) {
        if (!player) {
            player = std::make_unique<CheckedPlayer>(&owner, m_Sim, stream);
            watchdog.Step(cycle, "enumerating the devices");
            ASSERT_EQ(player->GetDeviceCount(), 2);
            ASSERT_TRUE(player->ChangeSettings(settings));
        }
        stream.refilled = 0;
        stream.heard = 0;
        stream.stopped = false;

        const bool race = random.OneIn(2);
        const bool destroy = random.OneIn(8);
        const bool slowStart = random.OneIn(4);
        // A whole number of blocks: the last byte heard passes a notification position, so the
        // worker wakes for the last refill without waiting for its timeout.
        const std::uint64_t target = race ? 0 : static_cast<std::uint64_t>(random.Between(1, 8)) * kBlock;
        std::atomic<bool> quit{false};
        std::thread consumer([&, seed = Seed() + 1 + static_cast<std::uint32_t>(cycle)] {
            PlayStream(stream, target, quit, seed);
        });
        player->m_AfterStartStreaming = [&] {
            if (slowStart) {
                random.Pause();
            }
        };

        watchdog.Step(cycle, "Start");
        const bool started = player->Start();
        EXPECT_TRUE(started) << "cycle " << cycle;
        if (started && !race) {
            watchdog.Step(cycle, "waiting for every played byte to be refilled");
            EXPECT_TRUE(WaitFor([&] {
                return stream.heard.load() == target && stream.refilled.load() == target;
            })) << "cycle "
                << cycle << ": heard " << stream.heard.load() << ", refilled " << stream.refilled.load()
                << " of " << target << " bytes";
        }
        random.Pause();
        watchdog.Step(cycle, destroy ? "destroying the running device" : "Stop");
        if (destroy) {
            player.reset();
        } else {
            EXPECT_TRUE(player->Stop());
            EXPECT_EQ(player->GetState(), Stopped);
        }
        stream.stopped = true;
        watchdog.Step(cycle, "ending the consumer");
        quit = true;
        consumer.join();

        const std::uint64_t refilled = stream.refilled.load();
        const std::uint64_t heard = stream.heard.load();
        ASSERT_EQ(stream.mismatches.load(), 0u) << "cycle " << cycle << ": refilled bytes out of place";
        ASSERT_EQ(stream.misheard.load(), 0u) << "cycle " << cycle << ": heard bytes out of place";
        EXPECT_LE(refilled, heard) << "cycle " << cycle << ": refilled what was not played yet";
        EXPECT_EQ(m_Sim.ActivePlayback(), nullptr) << "cycle " << cycle << ": the ring outlived the stop";
        if (!started) {
            break;
        }
        figures.cycles += 1;
        figures.raced += race ? 1 : 0;
        figures.destroyed += destroy ? 1 : 0;
        figures.bytesChecked += refilled + heard;
        if (HasFatalFailure()) {
            break;
        }
    }
    watchdog.Step(figures.cycles, "destroying the device");
    player.reset();

    stream.ExpectNone("device");
    EXPECT_EQ(m_Boxes.load(), 0);
    figures.Print("playback stress");
}

} // namespace
} // namespace stress_test

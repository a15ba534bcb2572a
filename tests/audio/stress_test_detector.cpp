// Start/stop stress of the detector on the simulated sound system. The test thread is the
// user-interface thread; a producer thread stands in for the sound card and writes a patterned
// stream into the capture ring, never more than a ring ahead of the reader. Every cycle starts
// the detector, lets the stream run for a random while (to the last block, or cut off by a Stop
// that races the producer), then stops or destroys the running detector and checks what the
// capture thread handed over and what the detector posted.
#include "stress_test_support.h"

#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"
#include "platform/MessageQueue.h"

#include <memory>
#include <vector>

namespace stress_test {
namespace {

constexpr std::uint32_t kBlock = 4096; // the default notification block
constexpr std::uint32_t kFrame = 4;    // 16-bit stereo

// One cycle's stream as the three threads see it.
struct CaptureStream : StrayCalls {
    std::atomic<std::uint32_t> salt{0};
    std::atomic<std::uint64_t> received{0};      // bytes handed to OnData this cycle
    std::atomic<std::uint64_t> mismatches{0};    // of them, bytes not where the pattern puts them
    std::atomic<std::uint64_t> partialBlocks{0}; // hand-overs that were not whole blocks

    SoundCard<CSimulatedCaptureBuffer> card; // the producer's
};

// The detector with a check of every byte it is handed, before the engine takes it.
class CheckedDetector : public StressedDevice<CInGoerzel, CSimulatedCaptureBuffer> {
public:
    CheckedDetector(CWnd* owner, CSimulatedSoundSystem& sim, CaptureStream& stream)
        : StressedDevice(owner, stream.card, [&sim] { return sim.ActiveCapture(); }), m_Stream(stream) {}
    // Stops here, so that the capture thread never calls OnData through a half-destroyed object.
    ~CheckedDetector() override { Stop(); }

    // Capture thread, device mutex held. A test check, so it may count and compare; it still
    // takes no lock and allocates nothing.
    bool OnData(const void* data, std::int32_t bytes) override {
        m_Stream.Count(GetState() == Running);
        const auto* p = static_cast<const std::uint8_t*>(data);
        const std::uint64_t at = m_Stream.received.load(std::memory_order_relaxed);
        const std::uint32_t salt = m_Stream.salt.load(std::memory_order_relaxed);
        std::uint64_t wrong = 0;
        for (std::int32_t i = 0; i < bytes; ++i) {
            wrong += p[i] != PatternByte(salt, at + static_cast<std::uint64_t>(i)) ? 1 : 0;
        }
        m_Stream.mismatches.fetch_add(wrong);
        if (bytes <= 0 || static_cast<std::uint32_t>(bytes) % kBlock != 0) {
            m_Stream.partialBlocks.fetch_add(1);
        }
        const bool taken = CInGoerzel::OnData(data, bytes);
        // Release, once the engine is done with the bytes: the producer may now overwrite them.
        m_Stream.received.store(at + static_cast<std::uint64_t>(bytes), std::memory_order_release);
        return taken;
    }

private:
    CaptureStream& m_Stream;
};

// The owner window: a message queue that counts the magnitude records posted to it.
class CountingQueue : public CMessageQueue {
public:
    CountingQueue(std::atomic<std::uint64_t>& posted, std::function<void(const QueuedMessage&)> discard)
        : CMessageQueue(std::move(discard)), m_Posted(posted) {}
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const bool queued = CMessageQueue::PostMessage(message, wParam, lParam);
        if (queued && message == WM_DTMF_MAGNITUDES) {
            m_Posted.fetch_add(1);
        }
        return queued;
    }

private:
    std::atomic<std::uint64_t>& m_Posted;
};

// The sound card: writes the cycle's pattern in pieces of random size with random pauses,
// target bytes in all (0: until told to quit), never overwriting what the reader has not read.
void ProduceStream(CaptureStream& stream, std::uint64_t target, const std::atomic<bool>& quit,
                   std::uint32_t seed, std::uint64_t& produced) {
    std::vector<std::uint8_t> piece;
    const std::uint32_t salt = stream.salt.load();
    // A byte written overwrites the one a ring earlier, which must have been read; a reader a
    // whole ring behind could not tell a full ring from an empty one.
    const auto fits = [&](std::uint64_t done, std::uint64_t count, CSimulatedCaptureBuffer& ring) {
        return done + count < stream.received.load(std::memory_order_acquire) + ring.Size();
    };
    const auto write = [&](std::uint64_t done, std::uint64_t count, CSimulatedCaptureBuffer& ring) {
        piece.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            piece[i] = PatternByte(salt, done + i);
        }
        const std::uint32_t taken = ring.Produce(piece.data(), static_cast<std::uint32_t>(count));
        produced = done + taken;
        return taken;
    };
    RunSoundCard(stream.card, target, quit, seed, fits, write);
}

// The magnitude records that frames of a fresh start give: bank i starts a third of a block of
// length blockLen further on, and each bank posts one record per finished block.
std::uint64_t ExpectedRecords(std::uint64_t frames, std::int32_t blockLen) {
    std::uint64_t records = 0;
    for (int i = 0; i < 3; ++i) {
        const auto head = static_cast<std::uint64_t>(blockLen * i / 3.0);
        records += (frames + head) / static_cast<std::uint64_t>(blockLen);
    }
    return records;
}

// Frees the records still owned by messages: by the test thread draining the queue, and by the
// queue's discard callback when a queue goes with undelivered messages.
struct RecordCount {
    std::atomic<std::uint64_t> posted{0};
    std::uint64_t freed = 0;

    void Free(const QueuedMessage& msg) {
        if (msg.message == WM_DTMF_MAGNITUDES) {
            delete reinterpret_cast<CMagnitudes*>(msg.lParam);
            ++freed;
        }
    }
    void Drain(CMessageQueue& queue) {
        QueuedMessage msg;
        while (queue.PeekMessage(msg)) {
            Free(msg);
        }
    }
};

using DetectorStress = StressFixture;

TEST_F(DetectorStress, StartStopCyclesHandOverEveryByteOnceInOrderAndFreeEveryRecord) {
    Watchdog watchdog("DetectorStress");
    Random random(Seed());
    CaptureStream stream;
    RecordCount records;
    std::unique_ptr<CountingQueue> queue;
    std::unique_ptr<CheckedDetector> detector;
    Figures figures;

    for (int cycle = 0; cycle < Cycles(); ++cycle) {
        if (!detector) {
            queue =
                std::make_unique<CountingQueue>(records.posted, [&](const QueuedMessage& msg) { records.Free(msg); });
            detector = std::make_unique<CheckedDetector>(queue.get(), m_Sim, stream);
            watchdog.Step(cycle, "enumerating the devices");
            ASSERT_EQ(detector->GetDeviceCount(), 2);
        }
        stream.salt = static_cast<std::uint32_t>(cycle) + 1;
        stream.received = 0;
        stream.stopped = false;
        const std::uint64_t postedBefore = records.posted.load();

        const bool race = random.OneIn(2);
        const bool destroy = random.OneIn(8);
        const bool slowStart = random.OneIn(4);
        const std::uint64_t target = race ? 0 : static_cast<std::uint64_t>(random.Between(1, 8)) * kBlock;
        std::atomic<bool> quit{false};
        std::uint64_t produced = 0;
        std::thread producer([&, seed = Seed() + static_cast<std::uint32_t>(cycle)] {
            ProduceStream(stream, target, quit, seed, produced);
        });
        detector->m_AfterStartStreaming = [&] {
            if (slowStart) {
                random.Pause();
            }
        };

        watchdog.Step(cycle, "Start");
        const bool started = detector->Start();
        EXPECT_TRUE(started) << "cycle " << cycle;
        const std::int32_t blockLen = detector->GetBlockLen();

        if (started && !race) {
            watchdog.Step(cycle, "waiting for every block to be handed over");
            EXPECT_TRUE(WaitFor([&] { return stream.received.load() >= target; }))
                << "cycle " << cycle << ": " << stream.received.load() << " of " << target << " bytes";
        }
        random.Pause();
        watchdog.Step(cycle, destroy ? "destroying the running detector" : "Stop");
        if (destroy) {
            detector.reset();
        } else {
            EXPECT_TRUE(detector->Stop());
            EXPECT_EQ(detector->GetState(), Stopped);
        }
        stream.stopped = true;
        watchdog.Step(cycle, "ending the producer");
        quit = true;
        producer.join();

        const std::uint64_t received = stream.received.load();
        ASSERT_EQ(stream.mismatches.load(), 0u) << "cycle " << cycle << ": bytes out of place";
        ASSERT_EQ(stream.partialBlocks.load(), 0u) << "cycle " << cycle;
        EXPECT_LE(received, produced) << "cycle " << cycle;
        if (!race) {
            EXPECT_EQ(received, target) << "cycle " << cycle;
        }
        if (!started) {
            break;
        }
        EXPECT_EQ(m_Sim.ActiveCapture(), nullptr) << "cycle " << cycle << ": the ring outlived the stop";

        watchdog.Step(cycle, "draining the posted messages");
        EXPECT_EQ(records.posted.load() - postedBefore, ExpectedRecords(received / kFrame, blockLen))
            << "cycle " << cycle << ": " << received << " bytes, block " << blockLen;
        if (destroy) {
            queue.reset(); // its discard callback frees what was never taken
        } else {
            records.Drain(*queue);
        }
        EXPECT_EQ(records.freed, records.posted.load()) << "cycle " << cycle;

        figures.cycles += 1;
        figures.raced += race ? 1 : 0;
        figures.destroyed += destroy ? 1 : 0;
        figures.bytesChecked += received;
        if (HasFatalFailure()) {
            break;
        }
    }
    watchdog.Step(figures.cycles, "destroying the detector");
    detector.reset();
    queue.reset();

    stream.ExpectNone("detector");
    EXPECT_EQ(records.freed, records.posted.load());
    EXPECT_EQ(m_Boxes.load(), 0);
    figures.records = records.freed;
    figures.Print("detector stress");
}

} // namespace
} // namespace stress_test

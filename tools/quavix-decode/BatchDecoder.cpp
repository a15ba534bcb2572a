#include "BatchDecoder.h"

#include "DecodeDiagnostics.h"
#include "CaptureInput.h"
#include "DecodeOutput.h"
#include "tools/common/ProgressLine.h"
#include "soundfile/SoundFileOpen.h"
#include "tools/common/ToolOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// How often the printing thread looks at the progress while it waits for output.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
// Output a worker gathers before it hands it to the printing thread.
constexpr std::size_t kHandOverBytes = 1 << 16;
// Output handed over but not yet printed beyond which the workers wait for the printing to
// catch up (the one decoding the file being printed excepted): memory stays flat however many
// files run ahead.
constexpr std::size_t kAheadBytes = 4 << 20;

int WorkerCount(const DecodeOptions& o, std::size_t files) {
    return o.trace ? 1 : o.Workers(files); // the detector's trace is one stream of lines
}

} // namespace

CBatchDecoder::CBatchDecoder(const DecodeOptions& options, std::vector<std::string> names) : m_Options(options) {
    for (std::string& name : names) {
        m_Jobs.push_back(std::make_unique<Job>());
        m_Jobs.back()->name = std::move(name);
    }
}

// A failure of one file, an exception included, is that file's line; the others go on.
void CBatchDecoder::Decode(Job& job, const OutputFlush& flush) {
    std::string error;
    try {
        if (IsCaptureInput(job.name)) {
            error = DecodeCapture(job.name, m_Options, m_Options.NamesFiles() ? job.name : std::string(), flush,
                                  &job.progress, job.warnings);
            job.error = error;
            return;
        }
        std::string warning;
        auto source = OpenSoundFile(job.name, error, &warning);
        if (source != nullptr) {
            for (const std::string& w : {warning, SourceWarning(*source, m_Options)}) {
                if (!w.empty()) {
                    job.warnings.push_back(w);
                }
            }
            error = DecodeSource(*source, m_Options, m_Options.NamesFiles() ? job.name : std::string(), flush,
                                 &job.progress);
        }
    } catch (const std::exception& e) {
        error = std::string("unexpected failure: ") + e.what();
    }
    job.error = error;
}

// The index of the next file to decode, or the number of files when none is left.
std::size_t CBatchDecoder::TakeJob() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Next < m_Jobs.size() ? m_Next++ : m_Jobs.size();
}

bool CBatchDecoder::FarAhead() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Unprinted >= kAheadBytes;
}

void CBatchDecoder::Work() {
    for (std::size_t index; !m_Abandoned && (index = TakeJob()) < m_Jobs.size();) {
        DecodeHandingOver(*m_Jobs[index], false);
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Changed.wait(guard, [&] { return m_Abandoned || m_Unprinted < kAheadBytes; });
    }
}

// A file whose output waits for the files before it: the presses are handed to the printing
// thread in large pieces, as a hand-over per read block would cost more than the decoding.
// While much output waits to be printed, a worker waits too (at a hand-over, and before its next
// file) unless its file is the one being printed; the main thread, which prints, prints
// instead before it decodes another file (Run).
void CBatchDecoder::DecodeHandingOver(Job& job, bool onMain) {
    std::string pending;
    Decode(job, [&](std::string& text) {
        pending += text;
        text.clear();
        if (pending.size() >= kHandOverBytes) {
            std::unique_lock<std::mutex> guard(m_Lock);
            job.text += pending;
            m_Unprinted += pending.size();
            pending.clear();
            m_Changed.notify_all();
            if (!onMain) {
                m_Changed.wait(guard, [&] {
                    return m_Abandoned || m_Unprinted < kAheadBytes || m_Jobs[m_Printed].get() == &job;
                });
            }
        }
        if (onMain) {
            ShowProgress(m_Printed);
        }
        return !m_Abandoned;
    });
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        job.text += pending;
        m_Unprinted += pending.size();
        job.done = true;
    }
    m_Changed.notify_all();
}

// Main thread: a file printed as it is decoded when every file before it is printed, else
// kept for its turn like a worker's.
void CBatchDecoder::DecodeOnMain(std::size_t index) {
    Job& job = *m_Jobs[index];
    if (m_Printed != index) {
        DecodeHandingOver(job, true);
        return;
    }
    Decode(job, [&](std::string& text) {
        const bool written = WriteOut(text);
        ShowProgress(index);
        return written;
    });
    Close(job);
}

// Prints what the job has so far, waiting a little for more when wait; true once it is done
// and printed whole.
bool CBatchDecoder::PrintJob(Job& job, bool wait) {
    std::string text;
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        if (wait && job.text.empty() && !job.done) {
            m_Changed.wait_for(guard, kProgressEvery);
        }
        text.swap(job.text);
        m_Unprinted -= text.size();
        done = job.done;
    }
    m_Changed.notify_all(); // a worker may wait for its output to be taken
    WriteOut(text);
    if (!done) {
        ShowProgress(m_Printed);
        return false;
    }
    Close(job);
    return true;
}

// A job printed whole: with --json its record, then its warning and its failure, if any, on
// standard error in its place.
void CBatchDecoder::Close(const Job& job) {
    if (m_Options.json) {
        std::string record;
        AppendFileRecord(record, job.name, job.progress.presses, job.error);
        WriteOut(record);
    }
    for (const std::string& warning : job.warnings) {
        DecodeWarning(job.name, warning);
    }
    if (!job.error.empty()) {
        FlushOut();
        std::fprintf(stderr, "quavix-decode: %s: %s\n", job.name.c_str(), job.error.c_str());
        m_Failed = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_Printed;
    }
    m_Changed.notify_all(); // the file now printed may have a worker waiting
}

// Prints the finished jobs in order, and what the first unfinished one has so far.
void CBatchDecoder::PrintFinished() {
    while (m_Printed < m_Jobs.size() && !OutputFailed() && PrintJob(*m_Jobs[m_Printed], false)) {
    }
}

void CBatchDecoder::ShowProgress(std::size_t index) {
    if (!m_Progress->Due()) {
        return;
    }
    const Job& job = *m_Jobs[index];
    const std::uint64_t total = job.progress.total;
    const int percent = total > 0 ? static_cast<int>(100 * job.progress.frames / total) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%zu of %zu files done, ", index, m_Jobs.size());
    m_Progress->Show(text + job.name + (total > 0 ? ": " + std::to_string(percent) + " %" : std::string()));
}

int CBatchDecoder::Run() {
    m_Progress = std::make_unique<CProgressLine>("quavix-decode");
    // The main thread is one of the decoding threads: a thread fewer to start, and no wake-up
    // for each file that a worker finishes while the main thread has its own to decode.
    const int threads = WorkerCount(m_Options, m_Jobs.size());
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        workers.emplace_back([this] { Work(); });
    }
    while (!OutputFailed()) {
        if (FarAhead()) { // print (and wait for) the output there is before decoding more
            PrintJob(*m_Jobs[m_Printed], true);
            continue;
        }
        const std::size_t index = TakeJob();
        if (index >= m_Jobs.size()) {
            break;
        }
        DecodeOnMain(index);
        PrintFinished();
    }
    while (!OutputFailed() && m_Printed < m_Jobs.size()) {
        PrintJob(*m_Jobs[m_Printed], true);
    }
    {
        // The output failed: the workers stop at their next read, and take no more files.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Abandoned = OutputFailed();
    }
    m_Changed.notify_all();
    for (std::thread& t : workers) {
        t.join();
    }
    m_Progress.reset();
    return m_Failed ? 2 : 0;
}

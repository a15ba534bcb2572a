#include "BatchDecoder.h"

#include "ProgressLine.h"
#include "soundfile/SoundFileOpen.h"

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

int WorkerCount(const DecodeOptions& o, std::size_t files) {
    int n = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    if (o.trace) {
        n = 1; // the detector's trace is one stream of lines
    }
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), std::max<std::size_t>(files, 1)));
}

void WriteOut(std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    text.clear();
}

} // namespace

bool ReadFileList(const std::string& list, std::vector<std::string>& names, std::string& error) {
    std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else if (!line.empty()) {
            names.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) {
        names.push_back(std::move(line));
    }
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) {
        std::fclose(in);
    }
    if (failed) {
        error = "read error";
    } else if (names.empty()) {
        error = "no file names in the list";
    }
    return error.empty();
}

CBatchDecoder::CBatchDecoder(const DecodeOptions& options, std::vector<std::string> names) : m_Options(options) {
    for (std::string& name : names) {
        m_Jobs.push_back(std::make_unique<Job>());
        m_Jobs.back()->name = std::move(name);
    }
}

// A failure of one file, an exception included, is that file's line; the others go on.
void CBatchDecoder::Decode(Job& job, const std::function<void(std::string&)>& flush) {
    std::string error;
    try {
        auto source = OpenSoundFile(job.name, error);
        if (source != nullptr) {
            error = DecodeSource(*source, m_Options, m_Options.NamesFiles() ? job.name : std::string(), flush,
                                 &job.progress);
        }
    } catch (const std::exception& e) {
        error = std::string("unexpected failure: ") + e.what();
    }
    job.error = error;
}

void CBatchDecoder::Work() {
    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Next >= m_Jobs.size()) {
                return;
            }
            job = m_Jobs[m_Next++].get();
        }
        // The presses are handed to the printing thread in large pieces: a hand-over per read
        // block would wake it hundreds of times per file and cost more than the decoding.
        std::string pending;
        Decode(*job, [&](std::string& text) {
            pending += text;
            text.clear();
            if (pending.size() >= kHandOverBytes) {
                {
                    std::lock_guard<std::mutex> guard(m_Lock);
                    job->text += pending;
                }
                pending.clear();
                m_Changed.notify_all();
            }
        });
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            job->text += pending;
            job->done = true;
        }
        m_Changed.notify_all();
    }
}

// Prints what the job has so far; true once it is done and printed whole.
bool CBatchDecoder::PrintJob(Job& job, std::size_t index) {
    std::string text;
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        if (job.text.empty() && !job.done) {
            m_Changed.wait_for(guard, kProgressEvery);
        }
        text.swap(job.text);
        done = job.done;
    }
    WriteOut(text);
    if (!done) {
        ShowProgress(index);
        return false;
    }
    if (!job.error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "quavix-decode: %s: %s\n", job.name.c_str(), job.error.c_str());
    }
    return true;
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
    m_Progress = std::make_unique<CProgressLine>();
    const int workers = WorkerCount(m_Options, m_Jobs.size());
    std::vector<std::thread> threads;
    if (workers > 1) {
        for (int i = 0; i < workers; ++i) {
            threads.emplace_back([this] { Work(); });
        }
    }
    bool failed = false;
    for (std::size_t i = 0; i < m_Jobs.size(); ++i) {
        Job& job = *m_Jobs[i];
        if (workers <= 1) { // on this thread, printed as it comes
            Decode(job, [&](std::string& text) {
                WriteOut(text);
                ShowProgress(i);
            });
            job.done = true;
        }
        while (!PrintJob(job, i)) {
        }
        failed = failed || !job.error.empty();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    m_Progress.reset();
    std::fflush(stdout);
    return failed ? 2 : 0;
}

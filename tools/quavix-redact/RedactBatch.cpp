#include "RedactBatch.h"

#include "RedactReport.h"
#include "redact/FileRedactor.h"
#include "tools/common/ProgressLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>

CRedactBatch::CRedactBatch(const RedactOptions& options, std::vector<std::string> names) : m_Options(options) {
    for (std::string& name : names) {
        m_Jobs.push_back(std::make_unique<Job>());
        m_Jobs.back()->in = std::move(name);
    }
    PlanOutputs();
}

// Where each file goes; a second input of the same file name under --out-dir fails rather than
// overwrite the first one's output.
void CRedactBatch::PlanOutputs() {
    std::set<std::string> taken;
    for (auto& job : m_Jobs) {
        if (m_Options.inPlace) {
            job->out = job->in;
        } else if (m_Options.output) {
            job->out = *m_Options.output;
        } else {
            const std::filesystem::path name = std::filesystem::path(job->in).filename();
            job->out = (std::filesystem::path(*m_Options.outDir) / name).string();
            if (name.empty() || !taken.insert(job->out).second) {
                job->error = "its output " + job->out + " is taken by an earlier input of the same name";
            }
        }
    }
}

void CRedactBatch::Redact(Job& job) {
    if (!job.error.empty()) {
        return;
    }
    try {
        if (m_Options.outDir) {
            std::error_code ec;
            std::filesystem::create_directories(*m_Options.outDir, ec);
        }
        RedactFileRequest request{m_Options.settings, m_Options.encoding, m_Options.inPlace};
        FoundSpans found;
        if (job.error = RedactFile(job.in, job.out, request, found); !job.error.empty()) {
            return;
        }
        ReportStyle style{m_Options.json, m_Options.showKeys, m_Options.NamesFiles(),
                          m_Options.settings.onlyKeyChannel && found.channels > 1, job.in};
        for (const RedactSpan& span : found.spans) {
            AppendSpanLine(job.report, style, span, found.rate);
        }
        if (m_Options.check) {
            std::size_t keys = 0;
            if (const std::string reason = CountKeysLeft(job.out, keys); !reason.empty()) {
                job.error = "--check cannot read the output back: " + reason;
            } else if (keys > 0) {
                job.keysLeft = std::to_string(keys) + (keys == 1 ? " key" : " keys") +
                               " left after masking (--check); the file is written all the same";
            }
        }
    } catch (const std::exception& e) {
        job.error = std::string("unexpected failure: ") + e.what();
    }
}

std::size_t CRedactBatch::TakeJob() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Next < m_Jobs.size() ? m_Next++ : m_Jobs.size();
}

void CRedactBatch::Finish(Job& job) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        job.done = true;
    }
    m_Changed.notify_all();
}

void CRedactBatch::Work() {
    for (std::size_t index; (index = TakeJob()) < m_Jobs.size();) {
        Redact(*m_Jobs[index]);
        Finish(*m_Jobs[index]);
    }
}

// Prints the finished jobs in order; with wait, until every job is printed.
void CRedactBatch::PrintReady(bool wait) {
    while (m_Printed < m_Jobs.size()) {
        Job& job = *m_Jobs[m_Printed];
        {
            std::unique_lock<std::mutex> guard(m_Lock);
            if (!job.done && !wait) {
                return;
            }
            while (!m_Changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return job.done; })) {
                guard.unlock();
                ShowProgress();
                guard.lock();
            }
        }
        m_Progress.reset(); // the line is cleared before anything else is printed
        m_Progress = std::make_unique<CProgressLine>("quavix-redact");
        std::fwrite(job.report.data(), 1, job.report.size(), stdout);
        if (!job.error.empty() || !job.keysLeft.empty()) {
            std::fflush(stdout);
        }
        if (!job.error.empty()) {
            std::fprintf(stderr, "quavix-redact: %s: %s\n", job.in.c_str(), job.error.c_str());
            m_Status = std::max(m_Status, 2);
        }
        if (!job.keysLeft.empty()) {
            std::fprintf(stderr, "quavix-redact: %s: %s\n", job.out.c_str(), job.keysLeft.c_str());
            m_Status = 3;
        }
        ++m_Printed;
    }
}

void CRedactBatch::ShowProgress() {
    if (m_Progress->Due()) {
        m_Progress->Show(std::to_string(m_Printed) + " of " + std::to_string(m_Jobs.size()) + " files done, " +
                         m_Jobs[m_Printed]->in);
    }
}

int CRedactBatch::Run() {
    m_Progress = std::make_unique<CProgressLine>("quavix-redact");
    const int threads = m_Options.Workers(m_Jobs.size());
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        workers.emplace_back([this] { Work(); });
    }
    for (std::size_t index; (index = TakeJob()) < m_Jobs.size();) {
        Redact(*m_Jobs[index]);
        Finish(*m_Jobs[index]);
        PrintReady(false);
    }
    PrintReady(true);
    for (std::thread& t : workers) {
        t.join();
    }
    m_Progress.reset();
    std::fflush(stdout);
    return m_Status;
}

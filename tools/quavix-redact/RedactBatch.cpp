#include "RedactBatch.h"

#include "RedactReport.h"
#include "redact/FileRedactor.h"
#include "tools/common/ProgressLine.h"
#include "tools/common/ToolOutput.h"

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
        m_Jobs.back()->audit.in = std::move(name);
    }
    PlanOutputs();
}

namespace {

// Where IN goes under --out-dir: its file name, or with --parents its whole relative name (an
// absolute one without its root, as cp --parents does). Empty, with the reason, for a name that
// cannot go there.
std::filesystem::path NameUnderDir(const std::string& in, bool parents, std::string& error) {
    const std::filesystem::path path(in);
    if (!parents) {
        return path.filename();
    }
    const std::filesystem::path relative = path.lexically_normal().relative_path();
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            error = "--parents: a name that climbs out with '..' would leave --out-dir";
            return {};
        }
    }
    return relative.has_filename() ? relative : std::filesystem::path();
}

} // namespace

// Where each file goes; a second input going to the same name under --out-dir fails rather than
// overwrite the first one's output.
void CRedactBatch::PlanOutputs() {
    std::set<std::string> taken;
    for (auto& job : m_Jobs) {
        FileAudit& audit = job->audit;
        if (m_Options.inPlace) {
            audit.out = audit.in;
        } else if (m_Options.output) {
            audit.out = *m_Options.output;
        } else {
            const std::filesystem::path name = NameUnderDir(audit.in, m_Options.parents, audit.error);
            audit.out = (std::filesystem::path(*m_Options.outDir) / name).string();
            if (!audit.error.empty()) {
                continue;
            }
            if (name.empty() || !taken.insert(audit.out).second) {
                audit.error = "its output " + audit.out + " is taken by an earlier input of the same name" +
                              (m_Options.parents ? "" : " (--parents keeps the folders apart)");
            }
        }
    }
}

void CRedactBatch::Redact(Job& job) {
    FileAudit& audit = job.audit;
    if (!audit.error.empty()) {
        return;
    }
    try {
        if (m_Options.outDir) {
            std::error_code ec; // a folder that cannot be made fails the file's own write, with its reason
            std::filesystem::create_directories(std::filesystem::path(audit.out).parent_path(), ec);
        }
        RedactFileRequest request{m_Options.settings, m_Options.encoding, m_Options.inPlace};
        FoundSpans found;
        if (audit.error = RedactFile(audit.in, audit.out, request, found); !audit.error.empty()) {
            return;
        }
        audit.written = true;
        ReportStyle style{m_Options.json, m_Options.showKeys, m_Options.NamesFiles(),
                          m_Options.settings.onlyKeyChannel && found.channels > 1, audit.in};
        for (const RedactSpan& span : found.spans) {
            AppendSpanLine(job.report, style, span, found.rate);
        }
        for (const RedactSpan& span : found.spans) {
            audit.keys += span.keys.size(); // a key heard on both channels of a span counts once
        }
        audit.spans = found.spans.size();
        audit.suspects = found.suspects;
        if (m_Options.check) {
            std::size_t keys = 0;
            if (const std::string reason = CountKeysLeft(audit.out, keys); !reason.empty()) {
                audit.error = "--check cannot read the output back: " + reason;
            } else {
                audit.keysLeft = keys;
            }
        }
    } catch (const std::exception& e) {
        audit.error = std::string("unexpected failure: ") + e.what();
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
        Print(job);
        ++m_Printed;
    }
}

// A finished job's lines: its spans and its file line on standard output, a failure or a key
// left on standard error after them.
void CRedactBatch::Print(Job& job) {
    const FileAudit& audit = job.audit;
    AppendFileLine(job.report, m_Options.json, audit);
    WriteOut(job.report);
    if (!audit.error.empty()) {
        FlushOut();
        std::fprintf(stderr, "quavix-redact: %s: %s\n", audit.in.c_str(), audit.error.c_str());
        m_Status = std::max(m_Status, 2);
    } else if (audit.keysLeft.value_or(0) > 0) {
        const std::size_t keys = *audit.keysLeft;
        FlushOut();
        std::fprintf(
            stderr,
            "quavix-redact: %s: %zu %s left after masking (--check); the file is written all the same\n",
            audit.out.c_str(), keys, keys == 1 ? "key" : "keys");
        m_Status = 3;
    }
}

void CRedactBatch::ShowProgress() {
    if (m_Progress->Due()) {
        m_Progress->Show(std::to_string(m_Printed) + " of " + std::to_string(m_Jobs.size()) +
                         " files done, " + m_Jobs[m_Printed]->audit.in);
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
    return m_Status;
}

#pragma once
// Many files: redacted by a few threads at once, reported in the order of their names, a failed
// file's one line on standard error in its place.
//
// Threads: Run on the main thread, which redacts files like the workers and prints between them
// (so -j N starts N - 1 threads); each worker redacts its own files and marks each done under one
// short lock.
#include "RedactOptions.h"
#include "RedactReport.h"
#include "tools/common/ProgressLine.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CRedactBatch {
public:
    CRedactBatch(const RedactOptions& options, std::vector<std::string> names);
    // Main thread: redacts every file, even once standard output fails (the masking is the work,
    // the report its record); the exit status (0, 2 any failure, 3 a key left).
    int Run();

private:
    struct Job {
        FileAudit audit;
        std::string report;    // the span lines
        bool done = false;     // under m_Lock
    };
    void PlanOutputs();
    std::size_t TakeJob();
    void Work();
    void Redact(Job& job);
    void Finish(Job& job);
    void PrintReady(bool wait);
    void Print(Job& job);
    void ShowProgress();

    const RedactOptions& m_Options;
    std::vector<std::unique_ptr<Job>> m_Jobs;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::size_t m_Next = 0;    // under m_Lock
    std::size_t m_Printed = 0; // the main thread's alone
    int m_Status = 0;          // the main thread's alone
    std::unique_ptr<CProgressLine> m_Progress; // the main thread's alone
};

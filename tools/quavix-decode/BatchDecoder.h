#pragma once
// Many files: decoded by a few threads at once, printed in the order of their names, one
// file's output together, a failed file's one line on standard error in its place.
//
// Threads: Run on the main thread, which decodes files like the workers and prints between
// them (so -j N starts N - 1 threads, none for -j 1); the workers decode, each its own file,
// and hand over their output under one short lock, waiting there while much of it is unprinted.
#include "DecodeOptions.h"
#include "SourceDecoder.h"
#include "tools/common/FileList.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CBatchDecoder {
public:
    CBatchDecoder(const DecodeOptions& options, std::vector<std::string> names);
    // Main thread: decodes every file; the exit status, 2 when any file failed.
    int Run();

private:
    struct Job {
        std::string name;
        std::string text; // output not yet printed; under m_Lock
        std::vector<std::string> warnings; // what is odd about the file (or a capture held), though it decodes
        std::string error;
        bool done = false; // under m_Lock
        SourceProgress progress;
    };
    std::size_t TakeJob();
    bool FarAhead();
    void Work();
    void DecodeOnMain(std::size_t index);
    void Decode(Job& job, const OutputFlush& flush);
    void DecodeHandingOver(Job& job, bool onMain);
    void PrintFinished();
    bool PrintJob(Job& job, bool wait);
    void Close(const Job& job);
    void ShowProgress(std::size_t index);

    const DecodeOptions& m_Options;
    std::vector<std::unique_ptr<Job>> m_Jobs;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::size_t m_Next = 0;    // the next job a thread takes; under m_Lock
    std::size_t m_Unprinted = 0; // bytes of the jobs' text handed over and not yet printed; under m_Lock
    std::size_t m_Printed = 0; // jobs printed whole; written by the main thread under m_Lock
    std::atomic<bool> m_Abandoned{false}; // the output failed: no more decoding
    bool m_Failed = false;     // the main thread's alone
    std::unique_ptr<class CProgressLine> m_Progress;
};

#pragma once
// The keys of the key log with their times, kept beside the log's text (which the user may
// edit) so that they can be saved: the wall-clock time, the seconds since Start, the key and,
// for a validated press, its end and tone levels.
//
// Threads: user-interface thread only; no lock.
#include "detector/KeyPress.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct CKeyRecord {
    QDateTime wallClock; // when the key sounded (a validated press: its start)
    double sinceStart = 0.0; // seconds from the Start that the key belongs to
    char key = 0;
    // A validated press only: its end in seconds since Start and its tone levels in dBFS.
    std::optional<double> end;
    double rowDbfs = 0.0; // levels of one channel, whatever the channel mode
    double colDbfs = 0.0;
};

class CKeyRecords {
public:
    // UI thread: a capture started now at rate Hz; times count from here.
    void Start(std::uint32_t rate);
    // UI thread: a key of the detector, timed as it arrives.
    void AddKey(char key);
    // UI thread: the validator counts its frames from now on (it was restarted while running).
    void PressesFrom(double secondsSinceStart) { m_PressOffset = secondsSinceStart; }
    // UI thread: seconds since Start.
    double SinceStart() const;
    // UI thread: a validated press, timed by its frames, found in channelMode (its levels are
    // kept as those of one channel, as quavix-decode gives them).
    void AddPress(const CKeyPress& press, int channelMode);
    // UI thread.
    void Clear() { m_Records.clear(); }
    const std::vector<CKeyRecord>& Records() const { return m_Records; }

    // UI thread: the CSV text, a header line and one line per key.
    QString Csv() const;
    // UI thread: writes Csv() to path. False, with the reason in *error, when it could not.
    bool WriteCsv(const QString& path, QString* error = nullptr) const;

private:
    std::vector<CKeyRecord> m_Records;
    QDateTime m_StartWallClock = QDateTime::currentDateTime();
    QElapsedTimer m_SinceStart;
    std::uint32_t m_Rate = 8000;
    double m_PressOffset = 0.0; // seconds from Start to the validator's frame 0
};

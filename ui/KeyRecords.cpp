/*
 * Collects key records from two time sources and turns them into CSV. Start sets the time origin,
 * rate and offset that later records depend on, but keeps the records already there, so one list
 * can span several captures. AddKey reads the running clock, whereas AddPress computes its times
 * from frame numbers.
 */
#include "ui/KeyRecords.h"

#include "detector/LevelOffset.h"
#include "platform/IsoTime.h"

#include <QSaveFile>

#include <chrono>

namespace {

// As quavix-decode's JSON writes it.
QString WallClockText(const QDateTime& time) {
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(time.toMSecsSinceEpoch())};
    return QString::fromStdString(IsoTime(when));
}

QString Seconds(double seconds) {
    return QString::asprintf("%.3f", seconds);
}

QString Level(double dbfs) {
    return QString::asprintf("%.1f", dbfs);
}

} // namespace

void CKeyRecords::Start(std::uint32_t rate) {
    m_StartWallClock = QDateTime::currentDateTime();
    m_SinceStart.start();
    // AddPress divides by the rate, so zero is replaced by 8000.
    m_Rate = rate == 0 ? 8000 : rate;
    m_PressOffset = 0.0;
}

double CKeyRecords::SinceStart() const {
    return m_SinceStart.isValid() ? double(m_SinceStart.elapsed()) / 1000.0 : 0.0;
}

void CKeyRecords::AddKey(char key) {
    CKeyRecord record;
    record.wallClock = QDateTime::currentDateTime();
    record.sinceStart = SinceStart();
    record.key = key;
    m_Records.push_back(record);
}

void CKeyRecords::AddPress(const CKeyPress& press, int channelMode) {
    CKeyRecord record;
    // At 8000 Hz with an offset of 2.0, start frame 4000 gives 2.0 + 0.5 = 2.5 seconds.
    record.sinceStart = m_PressOffset + double(press.startFrame) / m_Rate;
    // Adding 0.5 before the cast rounds to the nearest millisecond.
    record.wallClock = m_StartWallClock.addMSecs(static_cast<qint64>(record.sinceStart * 1000.0 + 0.5));
    record.key = press.key;
    record.end = m_PressOffset + double(press.endFrame) / m_Rate;
    record.rowDbfs = press.rowDbfs + LevelOffsetDb(channelMode);
    record.colDbfs = press.colDbfs + LevelOffsetDb(channelMode);
    m_Records.push_back(record);
}

QString CKeyRecords::Csv() const {
    QString csv = QStringLiteral("time,seconds,key,end,row_dbfs,col_dbfs\n");
    for (const CKeyRecord& r : m_Records) {
        csv += WallClockText(r.wallClock) + u',' + Seconds(r.sinceStart) + u',' + QChar::fromLatin1(r.key) + u',';
        // A record without an end still gets its two commas here, so each line has six columns.
        if (r.end)
            csv += Seconds(*r.end) + u',' + Level(r.rowDbfs) + u',' + Level(r.colDbfs);
        else
            csv += QStringLiteral(",,");
        csv += u'\n';
    }
    return csv;
}

bool CKeyRecords::WriteCsv(const QString& path, QString* error) const {
    // Written beside and renamed over: a failed save leaves an earlier file whole.
    QSaveFile file(path);
    // The steps run in order and stop at the first failure; the target is replaced only by commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(Csv().toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

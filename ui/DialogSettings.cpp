/*
 * Keeps the dialog's settings in an INI file. Load starts from the defaults and replaces a field
 * only when its stored text parses and passes its range check, so one bad value does not cost the
 * others. Save rewrites the whole file under the same keys; a key added to one must be added to
 * the other.
 */
#include "ui/DialogSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr double kLowestDb = -16.0; // the trackbars' range
// A window placed further out than this was saved on a screen that is no longer there.
constexpr int kFarthest = 100000;

// A missing key reads as empty text, which toInt refuses, so missing and malformed values both
// give none.
std::optional<int> ReadInt(const QSettings& file, const char* key) {
    bool ok = false;
    const int value = file.value(QLatin1String(key)).toString().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> ReadDb(const QSettings& file, const char* key) {
    bool ok = false;
    const double value = file.value(QLatin1String(key)).toString().toDouble(&ok);
    // Both ends, -16 and 0, are allowed. The isfinite test is what stops NaN, for which both
    // comparisons are false.
    if (!ok || !std::isfinite(value) || value < kLowestDb || value > 0.0)
        return std::nullopt;
    return value;
}

QString DbText(double db) {
    return QString::number(db, 'g', 17); // the exact double comes back
}

} // namespace

QString CDialogSettings::DefaultPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; anything else means the home default.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Quavix/quavix.ini");
}

CDialogSettings CDialogSettings::Load(const QString& path) {
    CDialogSettings settings;
    if (!QFileInfo(path).isFile())
        return settings;
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return settings; // unreadable or not an INI file at all: nothing in it can be trusted
    settings.device = file.value(QStringLiteral("device/description")).toString();
    // A rate outside the list is ignored: 9600 leaves the default 8000.
    if (const auto rate = ReadInt(file, "capture/rate"); rate && std::ranges::count(kRates, *rate) == 1)
        settings.rate = *rate;
    if (const auto channel = ReadInt(file, "capture/channel"); channel && *channel >= 0 && *channel <= 3)
        settings.channel = *channel;
    settings.signalNoiseDb = ReadDb(file, "detector/signal_noise_db");
    settings.twistDb = ReadDb(file, "detector/twist_db");
    // Only the exact text "true" switches this on; a missing key or any other text means false.
    settings.validatedKeys = file.value(QStringLiteral("keys/validated")).toString() == QStringLiteral("true");
    const auto x = ReadInt(file, "window/x");
    const auto y = ReadInt(file, "window/y");
    // A position needs both coordinates. Negative ones are kept, as a screen left of or above the
    // main one has them.
    if (x && y && std::abs(*x) < kFarthest && std::abs(*y) < kFarthest)
        settings.windowPos = QPoint(*x, *y);
    return settings;
}

bool CDialogSettings::Save(const QString& path) const {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings file(path, QSettings::IniFormat);
    // A garbled file is replaced, not merged into.
    file.clear();
    file.setValue(QStringLiteral("device/description"), device);
    file.setValue(QStringLiteral("capture/rate"), rate);
    file.setValue(QStringLiteral("capture/channel"), channel);
    // An unset level writes no key, so Load gives none again and the detector's default continues
    // to apply.
    if (signalNoiseDb)
        file.setValue(QStringLiteral("detector/signal_noise_db"), DbText(*signalNoiseDb));
    if (twistDb)
        file.setValue(QStringLiteral("detector/twist_db"), DbText(*twistDb));
    file.setValue(QStringLiteral("keys/validated"), validatedKeys ? QStringLiteral("true") : QStringLiteral("false"));
    if (windowPos) {
        file.setValue(QStringLiteral("window/x"), windowPos->x());
        file.setValue(QStringLiteral("window/y"), windowPos->y());
    }
    // Writes the file now; otherwise that would wait for the destructor, too late for status() to
    // report a failed write.
    file.sync();
    return file.status() == QSettings::NoError;
}

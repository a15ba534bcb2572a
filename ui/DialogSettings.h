#pragma once
// What the main dialog remembers between runs: the input device (by its description), the
// sample rate, the channel mode, the signal/noise and twist settings, the "Validated keys"
// switch and the window position. One INI file under the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config): Quavix/quavix.ini. A file that is missing, unreadable or
// garbled gives the defaults; a value that is missing or out of range gives its own default.
//
// Threads: user-interface thread; no lock (the file itself is locked while it is written).
#include <QPoint>
#include <QString>

#include <optional>

struct CDialogSettings {
    QString device;                     // empty: the first device of the list (the default)
    int rate = 8000;                    // one of the dialog's rates
    int channel = 0;                    // channel mode 0 to 3
    std::optional<double> signalNoiseDb; // -16 to 0 dB; none: the detector's default
    std::optional<double> twistDb;       // -16 to 0 dB; none: the detector's default
    bool validatedKeys = false;
    std::optional<QPoint> windowPos;    // top-left corner of the window frame

    // UI thread: the file the dialog reads and writes.
    static QString DefaultPath();
    // UI thread: the settings in path; the defaults for whatever cannot be read there.
    static CDialogSettings Load(const QString& path);
    // UI thread: writes the settings to path, making its folder. False when that failed.
    bool Save(const QString& path) const;

    bool operator==(const CDialogSettings&) const = default;
};

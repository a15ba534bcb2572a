#pragma once
// The About box: the icon, the program's name and version, and an OK button.
//
// Threads: user-interface thread only; no lock.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // UI thread, no lock. Run it with exec().
    explicit CAboutDlg(QWidget* parent = nullptr);
};

#pragma once
// The Input Device list: a drop-down list that says when the user opens it, so that a sound
// system that cannot report new devices by itself is asked again just before the list shows.
//
// Threads: user-interface thread only; no lock.
#include <QComboBox>

class CDeviceList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // UI thread: emits Opening, then drops the list down.
    void showPopup() override {
        emit Opening();
        QComboBox::showPopup();
    }

signals:
    void Opening();
};

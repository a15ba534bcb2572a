// The key log kept: its actions "Clear keys" and "Save keys...", in the dialog's context menu
// and at the end of the log's own menu (whose copy and select-all stay as they are), and the
// "Validated keys" switch.
#include "ui/DialogDetector.h"
#include "ui/QuavixDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <memory>

void CQuavixDlg::AddKeyActions(QMenu* menu, QAction* before) {
    auto* clear = new QAction(QStringLiteral("Clear keys"), menu);
    clear->setObjectName(QStringLiteral("clearKeysAction"));
    connect(clear, &QAction::triggered, this, &CQuavixDlg::ClearKeys);
    auto* save = new QAction(QString::fromUtf8("Save keys\u2026"), menu);
    save->setObjectName(QStringLiteral("saveKeysAction"));
    save->setEnabled(!m_KeyRecords.Records().empty());
    connect(save, &QAction::triggered, this, &CQuavixDlg::OnSaveKeys);
    menu->insertActions(before, {clear, save});
}

void CQuavixDlg::OnKeyLogMenu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu(m_KeyLog->createStandardContextMenu(pos));
    menu->setObjectName(QStringLiteral("keyLogMenu"));
    menu->addSeparator();
    AddKeyActions(menu.get(), nullptr);
    menu->exec(m_KeyLog->viewport()->mapToGlobal(pos));
}

void CQuavixDlg::ClearKeys() {
    m_KeyLog->clear();
    m_KeyRecords.Clear();
    // The log is empty: the next key is news, even the one shown last.
    m_LastKey = u' ';
}

void CQuavixDlg::OnSaveKeys() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save keys"),
                                                      QStringLiteral("keys.csv"),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty())
        SaveKeys(path);
}

bool CQuavixDlg::SaveKeys(const QString& path) {
    QString error;
    if (m_KeyRecords.WriteCsv(path, &error))
        return true;
    // The user asked for this file: saying nothing would lose the keys unnoticed.
    QMessageBox::critical(this, QStringLiteral("Quavix"),
                          QStringLiteral("The keys could not be saved to %1: %2").arg(path, error));
    return false;
}

void CQuavixDlg::OnValidatedKeys(bool checked) {
    MarkKeyLogSwitch();
    if (checked && m_pDetector->GetState() == Running) {
        // The validator only counts the frames it sees: started afresh, its times count from
        // now (give or take the capture ring's latency).
        m_pDetector->PrepareValidator();
        m_KeyRecords.PressesFrom(m_KeyRecords.SinceStart());
    }
    m_pDetector->SetValidating(checked);
    SaveSettingsSoon();
}

/*
 * Builds a dialog of fixed size from child widgets placed by hand, without a layout. Positions are
 * dialog units, converted through one measurement of the dialog's font, so the parts keep their
 * proportions when the font changes. The dialog is parent to its widgets and deletes them with
 * itself.
 */
#include "ui/AboutDlg.h"

#include "ui/AppIcon.h"
#include "ui/DialogUnits.h"

#include "QuavixVersion.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDlg"));
    setWindowTitle(QStringLiteral("About Quavix"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const CDialogUnits units(font());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setAccessibleName(QStringLiteral("Quavix icon"));
    icon->setGeometry(units.ToPixels(11, 17, 20, 20));
    // Takes the larger picture only if it fits whole. With base units 8 by 16 the label is 40 by
    // 40 pixels and gets 32; with 6 by 13 it is 30 by 33 and gets 16.
    const int side = qMin(icon->width(), icon->height()) >= 32 ? 32 : 16;
    icon->setPixmap(LoadAppIcon().pixmap(side, side));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* version = new QLabel(QStringLiteral("Quavix Version %1").arg(QLatin1String(kQuavixVersion)), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(units.ToPixels(40, 10, 119, 8));

    auto* line = new QLabel(QStringLiteral("DTMF key decoder"), this);
    line->setObjectName(QStringLiteral("aboutDescription"));
    line->setTextFormat(Qt::PlainText);
    line->setGeometry(units.ToPixels(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setGeometry(units.ToPixels(178, 7, 50, 16));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(units.ToPixels(235, 55));
}

/*
 * Gathers three PNG resources into one icon, each under its size.
 */
#include "ui/AppIcon.h"

QIcon LoadAppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/quavix/quavix-%1.png").arg(size), QSize(size, size));
    return icon;
}

#pragma once
// The program's icon (resource 128) at 16, 32 and 48 pixels. UI thread.
#include <QIcon>

QIcon LoadAppIcon();

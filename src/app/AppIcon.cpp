/*
 * Wraps the compiled-in picture; QPixmap needs the application object to exist first.
 */
#include "app/AppIcon.h"

#include <QPixmap>

#include "quorvane-icon.xpm"

QIcon appIcon() {
    return QIcon(QPixmap(quorvane_icon_xpm));
}

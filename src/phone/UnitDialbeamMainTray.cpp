// The main window's notification-area icon: the part that creation and the
// close need.
#include "phone/UnitDialbeamMain.h"

#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "ui/SkinPictures.h"

#include <QSystemTrayIcon>

void TFormDialbeamMain::AddTrayIcon(bool first)
{
    // Once the close has begun the icon never comes back, and the closing
    // flag stays set: timers must not wake into a window being torn down.
    if (m_closeStarted)
        return;
    gClosing = false;
    if (!m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = new QSystemTrayIcon(QIcon(skin::AppIcon(22)), this);
        m_trayIcon->setToolTip(GetText("tray_disonnect").left(63));
        m_trayIcon->show();
    }
    // The first call (creation) and a later one (the desktop's tray came back)
    // differ only in the tray state they put up, which the tray unit keeps.
    Q_UNUSED(first);
}

void TFormDialbeamMain::DeleteTrayIcon()
{
    gClosing = true;
    if (m_trayIcon) {
        m_trayIcon->hide();
        delete m_trayIcon;
        m_trayIcon = nullptr;
    }
}

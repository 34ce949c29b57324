// The main window's layout: where it and its docked children stand, stored
// in "OPTION_DATA" and brought back onto the screens there are now.
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "phone/UnitDialbeamMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

// ---------------------------------------------------------------------------
// Layout arithmetic

QPoint DefaultMainPlace(const QSize& screenSize)
{
    // Integer division in C++ rounds toward zero, as the stored layout expects.
    return QPoint((screenSize.width() - kMainClientWidth) / 2,
                  (screenSize.height() - kMainClientHeight) / 2 - 150);
}

int LayoutNumber(const QString& raw, int def)
{
    bool ok = false;
    const int v = raw.trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

QPoint PlaceOnScreens(const QRect& wanted, const QList<QRect>& screens)
{
    if (screens.isEmpty() || wanted.isEmpty())
        return wanted.topLeft();
    // Reachable: a piece of the title bar big enough to grab lies on a screen.
    const QRect titleBar(wanted.left(), wanted.top(), wanted.width(), std::min(wanted.height(), 28));
    const int needW = std::min(wanted.width(), 60);
    const int needH = std::min(titleBar.height(), 10);
    for (const QRect& s : screens) {
        const QRect part = s.intersected(titleBar);
        if (part.width() >= needW && part.height() >= needH)
            return wanted.topLeft();
    }
    // The nearest screen: the least distance from the window's centre.
    const QPoint c = wanted.center();
    const QRect* best = nullptr;
    long long bestDist = 0;
    for (const QRect& s : screens) {
        const int dx = c.x() < s.left() ? s.left() - c.x() : (c.x() > s.right() ? c.x() - s.right() : 0);
        const int dy = c.y() < s.top() ? s.top() - c.y() : (c.y() > s.bottom() ? c.y() - s.bottom() : 0);
        const long long d = 1LL * dx * dx + 1LL * dy * dy;
        if (!best || d < bestDist) {
            best = &s;
            bestDist = d;
        }
    }
    // Move it in just far enough to lie wholly on that screen (its top-left
    // corner stays on the screen when the window is larger than the screen).
    int x
        = std::clamp(wanted.left(), best->left(), std::max(best->left(), best->right() + 1 - wanted.width()));
    int y
        = std::clamp(wanted.top(), best->top(), std::max(best->top(), best->bottom() + 1 - wanted.height()));
    return QPoint(x, y);
}

QPoint PlaceOnScreens(const QRect& wanted)
{
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.append(s->availableGeometry());
    return PlaceOnScreens(wanted, screens);
}

QString OptionFlag(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

namespace {

QSize PrimaryScreenSize()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry().size();
    return QSize(1024, 768);
}

} // namespace

// ---------------------------------------------------------------------------
// Window layout

void TFormDialbeamMain::SaveWindowLayout()
{
    WriteOption("MOVECHILD", OptionFlag(gMoveChildWindows));
    WriteOption("MAIN_X", QString::number(x()));
    WriteOption("MAIN_Y", QString::number(y()));

    // A child window that exists gives its present place and client size
    // (the close hides it first, so being hidden does not count); one that
    // was never placed or sized keeps the remembered values.
    auto place = [](const TChildLayout& c) {
        QRect r(c.RememberedLeft, c.RememberedTop, c.RememberedWidth, c.RememberedHeight);
        if (c.Window) {
            const bool shown = c.Window->isVisible();
            if (shown || c.Window->testAttribute(Qt::WA_Moved))
                r.moveTopLeft(c.Window->pos());
            if (shown || c.Window->testAttribute(Qt::WA_Resized))
                r.setSize(c.Window->size());
        }
        return r;
    };
    const QRect ip = place(IpPhoneLayout);
    WriteOption("IPPHONE_X", QString::number(ip.x()));
    WriteOption("IPPHONE_Y", QString::number(ip.y()));
    WriteOption("IPPHONE_VISIBLE", OptionFlag(IpPhoneLayout.PositionNoted));
    const QRect tb = place(ToolbarLayout);
    WriteOption("TOOLBAR_X", QString::number(tb.x()));
    WriteOption("TOOLBAR_Y", QString::number(tb.y()));
    WriteOption("TOOLBAR_WIDTH", QString::number(tb.width()));
    WriteOption("TOOLBAR_HEIGHT", QString::number(tb.height()));
    WriteOption("TOOLBAR_VISIBLE", OptionFlag(ToolbarLayout.WindowShown));
    WriteOption("TOOLBAR_TAB", QString::number(ToolbarLayout.CurrentTabTag));
    const QRect fl = place(FlexLayout);
    WriteOption("FLEX_X", QString::number(fl.x()));
    WriteOption("FLEX_Y", QString::number(fl.y()));
    WriteOption("FLEX_WIDTH", QString::number(fl.width()));
    WriteOption("FLEX_HEIGHT", QString::number(fl.height()));
    WriteOption("FLEX_VISIBLE", OptionFlag(FlexLayout.PositionNoted));
}

void TFormDialbeamMain::ReadChildLayout(TChildLayout& c, const char* prefix, bool sized, bool tab)
{
    const QString p = QString::fromLatin1(prefix);
    auto read = [&p](const char* suffix) {
        return AccessIniValue(true, p + QLatin1String(suffix), QString(), QStringLiteral("OPTION_DATA"));
    };
    c.RememberedLeft = LayoutNumber(read("_X"), 0);
    c.RememberedTop = LayoutNumber(read("_Y"), 0);
    if (sized) {
        c.RememberedWidth = LayoutNumber(read("_WIDTH"), kMainClientWidth);
        c.RememberedHeight = LayoutNumber(read("_HEIGHT"), kMainClientHeight);
    }
    const bool visible = read("_VISIBLE") == "TRUE";
    if (tab) {
        c.WindowShown = visible;
        c.CurrentTabTag = LayoutNumber(read("_TAB"), 1);
    } else {
        c.PositionNoted = visible;
    }
    // A place stored on a monitor that is gone (or smaller now) is brought
    // back onto the nearest screen; 0 still means "not placed".
    if (c.RememberedLeft != 0 || c.RememberedTop != 0) {
        const QPoint pt
            = PlaceOnScreens(QRect(c.RememberedLeft, c.RememberedTop, std::max(1, c.RememberedWidth),
                                   std::max(1, c.RememberedHeight)));
        c.RememberedLeft = pt.x();
        c.RememberedTop = pt.y();
    }
}

void TFormDialbeamMain::RestoreWindowLayout(bool withMainWindow)
{
    gMoveChildWindows = ReadOption("MOVECHILD") != "FALSE";
    dxBarButtonMoveChild->setChecked(gMoveChildWindows);
    dxBarButtonMoveChildClick();

    if (withMainWindow) {
        QPoint def = DefaultMainPlace(PrimaryScreenSize());
        def.setY(std::max(def.y(), 10));
        RememberedMainLeft = LayoutNumber(ReadOption("MAIN_X"), def.x());
        RememberedMainTop = LayoutNumber(ReadOption("MAIN_Y"), def.y());
    } else {
        // The window may have been moved by other means than its title bar
        // (the window manager): where it is now is where the user left it.
        RememberedMainLeft = x();
        RememberedMainTop = y();
    }
    ReadChildLayout(IpPhoneLayout, "IPPHONE", false, false);
    ReadChildLayout(ToolbarLayout, "TOOLBAR", true, true);
    ReadChildLayout(FlexLayout, "FLEX", true, false);

    const QPoint mainPlace = PlaceOnScreens(QRect(RememberedMainLeft, RememberedMainTop, width(), height()));
    RememberedMainLeft = mainPlace.x();
    RememberedMainTop = mainPlace.y();
    move(RememberedMainLeft, RememberedMainTop);

    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (!c->Window)
            continue;
        if (c->RememberedLeft != 0 || c->RememberedTop != 0)
            c->Window->move(c->RememberedLeft, c->RememberedTop);
        if (c != &IpPhoneLayout)
            c->Window->resize(c->RememberedWidth, c->RememberedHeight);
    }
}

void TFormDialbeamMain::DefaultWindowLayout()
{
    const QPoint def = DefaultMainPlace(PrimaryScreenSize());
    RememberedMainLeft = def.x();
    RememberedMainTop = def.y();
    move(RememberedMainLeft, RememberedMainTop);

    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (c->Window) {
            c->Window->hide();
            if (c != &IpPhoneLayout)
                c->Window->resize(kMainClientWidth, kMainClientHeight);
        }
        c->RememberedLeft = 0;
        c->RememberedTop = 0;
        c->RememberedWidth = kMainClientWidth;
        c->RememberedHeight = kMainClientHeight;
        c->PositionNoted = false;
    }
    ToolbarLayout.WindowShown = false;
    ToolbarLayout.CurrentTabTag = 1;
}

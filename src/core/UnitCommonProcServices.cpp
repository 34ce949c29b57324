// The common services of the windows: docking, dates, file names, the
// clipboard, dial strings and the comment recording switch (declared in
// UnitCommonProc.h beside the settings store).
#include "core/UnitCommonProc.h"

#include "core/UnitGlobals.h"
#include "media/UnitCallRecording.h"

#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QWidget>

// Snaps dragged windows to each other and moves them as a group, and holds stateless helpers for
// dates, file names, the clipboard and dial strings, plus the switch for spoken comments. Docking
// state lives in two slot arrays, one per direction. A link is held twice, as Follower in the
// leader's slot and as Leader in the follower's slot, so the two ends have to change together.
// DockWindowOnMove finds an anchor with FindSnap, links through LinkTo and then moves the window;
// MoveDockedWindows walks the Follower links to bring the rest along.
TDockSlot gDockChainV[kDockSlots + 1];
TDockSlot gDockChainH[kDockSlots + 1];
bool gCommentRecording = false;

namespace {

TDockSlot* Chain(bool vertical)
{
    return vertical ? gDockChainV : gDockChainH;
}

// A window's outer rectangle, as the window manager places it.
int Left(const QWidget* w)
{
    return w->frameGeometry().x();
}
int Top(const QWidget* w)
{
    return w->frameGeometry().y();
}
int Right(const QWidget* w)
{
    // x + width, not QRect::right(), which is one pixel less: the snapped window then starts just
    // beside the frame without overlapping it.
    return w->frameGeometry().x() + w->frameGeometry().width();
}
int Bottom(const QWidget* w)
{
    return w->frameGeometry().y() + w->frameGeometry().height();
}

// Its place only: size and stacking order stay.
void MoveTo(QWidget* w, int left, int top)
{
    // For a top-level window QWidget::move takes the frame's corner, the same corner that Left and
    // Top read.
    w->move(left, top);
}

// Both ends count: with an anchor of 300, the values 255 to 345 are near.
bool Near(int value, int anchor)
{
    return anchor - kDockSnapDistance <= value && value <= anchor + kDockSnapDistance;
}

// Gives the window a slot in the chain when it has none: the first slot
// that is free or already its own.
void EnsureSlot(QWidget* w, bool vertical)
{
    TDockSlot* c = Chain(vertical);
    // The scan relies on no free slot lying before the window's own one, else the window would get
    // a second slot. With all four slots taken it gets none, and SlotOf then returns nullptr for
    // it.
    for (int i = 1; i <= kDockSlots; ++i) {
        if (c[i].Window == w)
            return;
        if (!c[i].Window) {
            c[i] = TDockSlot{};
            c[i].Window = w;
            return;
        }
    }
}

// nullptr for a null window or one without a slot, so callers test the result before use.
TDockSlot* SlotOf(QWidget* w, bool vertical)
{
    const int s = DockSlotOf(w, vertical);
    return s ? &Chain(vertical)[s] : nullptr;
}

void ClearFollower(TDockSlot& s)
{
    s.HasFollower = false;
    s.Follower = nullptr;
}

void ClearLeader(TDockSlot& s)
{
    s.HasLeader = false;
    s.Leader = nullptr;
}

// The window stops hanging on its leader in the chain.
void LeaveLeader(QWidget* w, bool vertical)
{
    TDockSlot* own = SlotOf(w, vertical);
    if (!own || !own->HasLeader)
        return;
    // The leader's end is cleared only while it still names this window; it may have taken another
    // follower since. The own link goes last because its Leader is needed to find that slot.
    if (TDockSlot* l = SlotOf(own->Leader, vertical); l && l->HasFollower && l->Follower == w)
        ClearFollower(*l);
    ClearLeader(*own);
}

// The window lets go of its follower in the chain.
void DropFollower(QWidget* w, bool vertical)
{
    TDockSlot* own = SlotOf(w, vertical);
    if (!own || !own->HasFollower)
        return;
    if (TDockSlot* f = SlotOf(own->Follower, vertical); f && f->HasLeader && f->Leader == w)
        ClearLeader(*f);
    ClearFollower(*own);
}

// Clears the window as the follower of the first slot that holds it (but
// not of slot `except`); its own leader link in that chain goes with it,
// so no stale link is left to undo another window's later.
void ClearAsFollower(QWidget* w, bool vertical, int except)
{
    TDockSlot* c = Chain(vertical);
    for (int i = 1; i <= kDockSlots; ++i) {
        if (i == except || !c[i].HasFollower || c[i].Follower != w)
            continue;
        ClearFollower(c[i]);
        if (TDockSlot* own = SlotOf(w, vertical); own && own->Leader == c[i].Window)
            ClearLeader(*own);
        return;
    }
}

// w leads p, directly or further up, through either chain.
bool LeadsAcrossChains(QWidget* w, QWidget* p)
{
    // Walks up from p over the leaders in both chains; the seen set ends the walk even if links
    // form a circle. Example: A hangs below w and p hangs to the right of A, so the walk goes p,
    // A, w and returns true.
    QSet<QWidget*> seen;
    QList<QWidget*> todo{p};
    while (!todo.isEmpty()) {
        QWidget* x = todo.takeLast();
        if (x == w)
            return true;
        if (seen.contains(x))
            continue;
        seen.insert(x);
        for (bool vertical : {true, false})
            if (TDockSlot* s = SlotOf(x, vertical); s && s->HasLeader && s->Leader)
                todo.append(s->Leader);
    }
    return false;
}

// Links w below (vertical) or right of p; false, nothing moved, when w
// leads p.
bool LinkTo(QWidget* w, QWidget* p, bool vertical)
{
    const int j = DockSlotOf(p, vertical);
    // A window hangs on one leader at a time, so its link in the other chain goes too; 0 spares no
    // slot, as slots start at 1. Both calls run before the refusal test, so a refused window has
    // already left its earlier leader.
    ClearAsFollower(w, !vertical, 0);
    // Slot j is spared: a window dropped again at its present leader keeps that link.
    ClearAsFollower(w, vertical, j);
    if ((j && IsDockLeaderOf(j, w, vertical)) || LeadsAcrossChains(w, p))
        return false;
    if (j) {
        Chain(vertical)[j].HasFollower = true;
        Chain(vertical)[j].Follower = w;
    }
    if (TDockSlot* own = SlotOf(w, vertical)) {
        own->HasLeader = true;
        own->Leader = p;
    }
    return true;
}

// left and top come in as the dropped position and are overwritten only on success. The first
// matching slot wins, not the nearest window.
bool FindSnap(QWidget* w, bool vertical, QWidget*& leader, int& left, int& top)
{
    if (!w)
        return false;
    EnsureSlot(w, vertical);
    // A window that snaps below another is never searched for on the right in the same move, so it
    // gets its horizontal slot here; without it no window could dock to its right.
    if (vertical)
        EnsureSlot(w, false);
    const TDockSlot* c = Chain(vertical);
    for (int i = 1; i <= kDockSlots; ++i) {
        QWidget* p = c[i].Window;
        if (!p || p == w || !p->isVisible())
            continue;
        // A leader at 100, 50 sized 400 by 300 has its lower anchor at 100, 350 and its right
        // anchor at 500, 50. A window dropped at 130, 320 is 30 off on both axes and snaps below.
        const int anchorLeft = vertical ? Left(p) : Right(p);
        const int anchorTop = vertical ? Bottom(p) : Top(p);
        if (!Near(left, anchorLeft) || !Near(top, anchorTop))
            continue;
        // A place taken by another window is passed over, but the window's own place still
        // matches, so a small drag snaps it back.
        if (c[i].HasFollower && c[i].Follower != w)
            continue;
        leader = p;
        left = anchorLeft;
        top = anchorTop;
        return true;
    }
    return false;
}

// Each follower is placed before the recursion, which reads its new frame to place the next one.
// The moved set lets a window move once per pass.
void MoveFollowers(QWidget* w, QSet<QWidget*>& moved)
{
    if (moved.contains(w))
        return;
    moved.insert(w);
    if (QWidget* f = DockFollowerOf(w, true); f && !moved.contains(f)) {
        MoveTo(f, Left(w), Bottom(w));
        MoveFollowers(f, moved);
    }
    if (QWidget* g = DockFollowerOf(w, false); g && !moved.contains(g)) {
        MoveTo(g, Right(w), Top(w));
        MoveFollowers(g, moved);
    }
}

} // namespace

// ---- Docking ----

void ResetDockChains(QWidget* mainWindow)
{
    for (int i = 0; i <= kDockSlots; ++i) {
        gDockChainV[i] = TDockSlot{};
        gDockChainH[i] = TDockSlot{};
    }
    gDockChainV[1].Window = mainWindow;
    gDockChainH[1].Window = mainWindow;
}

int DockSlotOf(QWidget* window, bool vertical)
{
    if (!window)
        return 0;
    const TDockSlot* c = Chain(vertical);
    for (int i = 1; i <= kDockSlots; ++i)
        if (c[i].Window == window)
            return i;
    return 0;
}

QWidget* DockFollowerOf(QWidget* window, bool vertical)
{
    const TDockSlot* s = SlotOf(window, vertical);
    return s && s->HasFollower ? s->Follower : nullptr;
}

bool FindSnapBelow(QWidget* window, QWidget*& leader, int& left, int& top)
{
    return FindSnap(window, true, leader, left, top);
}

bool FindSnapRight(QWidget* window, QWidget*& leader, int& left, int& top)
{
    return FindSnap(window, false, leader, left, top);
}

bool IsDockLeaderOf(int slot, QWidget* window, bool vertical)
{
    const TDockSlot* c = Chain(vertical);
    // A chain of 4 slots has at most 3 links above a window.
    for (int steps = 0; slot >= 1 && slot <= kDockSlots && steps <= kDockSlots; ++steps) {
        if (!c[slot].HasLeader)
            return false;
        if (c[slot].Leader == window)
            return true;
        // A leader without a slot gives 0, which ends the loop.
        slot = DockSlotOf(c[slot].Leader, vertical);
    }
    return false;
}

void DockWindowOnMove(QWidget* window, int left, int top)
{
    if (!window || !window->isVisible())
        return;
    QWidget* leader = nullptr;
    // Copies, so that the dropped position is still there for the plain move at the end.
    int l = left;
    int t = top;
    if (FindSnapBelow(window, leader, l, t)) {
        // Below is tried before right, and a match ends the search even when the link is refused;
        // the window then stays where it is.
        if (LinkTo(window, leader, true))
            MoveTo(window, l, t);
        return;
    }
    LeaveLeader(window, true);
    // With the switch off followers do not travel along, so a window that moves away lets go of
    // them; with it on the link stays for MoveDockedWindows.
    if (!gMoveChildWindows)
        DropFollower(window, true);
    l = left;
    t = top;
    if (FindSnapRight(window, leader, l, t)) {
        if (LinkTo(window, leader, false))
            MoveTo(window, l, t);
        return;
    }
    LeaveLeader(window, false);
    if (!gMoveChildWindows)
        DropFollower(window, false);
    MoveTo(window, left, top);
}

void MoveDockedWindows(QWidget* window)
{
    if (!gMoveChildWindows || !window)
        return;
    QSet<QWidget*> moved;
    MoveFollowers(window, moved);
}

void UndockWindow(QWidget* window)
{
    for (bool vertical : {true, false}) {
        // Only links are cut: the former followers stay where they are on the screen.
        LeaveLeader(window, vertical);
        DropFollower(window, vertical);
    }
}

// ---- Dates ----

QDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    // Local time. An impossible date such as 29 February 2023 gives an invalid QDateTime, while an
    // impossible time on a valid date becomes midnight.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond));
}

bool IsLeapYear(const QDate& date)
{
    const int y = date.year();
    // 2024 and 2000 are leap years, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(const QDate& date)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int m = date.month();
    // An invalid QDate has month 0, which would index before the table.
    if (m < 1 || m > 12)
        return 0;
    return kDays[m - 1] + (m == 2 && IsLeapYear(date) ? 1 : 0);
}

// ---- Names and texts ----

QString SanitizeFileName(const QString& text)
{
    // Meant for a bare name, since path separators are replaced too: "*12:30" becomes ".12_30".
    QString s = text;
    for (QChar& c : s) {
        if (c == QLatin1Char('*'))
            c = QLatin1Char('.');
        else if (QStringView(u"\\/:?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return s;
}

QString SearchFilePath(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A path ending in a slash has no file name. Folders do not count as found either, because
    // both tests below ask for a file.
    if (name.isEmpty())
        return QString();
    if (QFileInfo(QDir::current().filePath(name)).isFile())
        return name;
    if (info.isFile())
        return info.filePath();
    return QString();
}

QString GetClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QString();
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasText() ? clipboard->text() : QString();
}

QString CleanDialString(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts, hence the limit to ASCII. "+82 (2) 12.3#"
        // becomes "82212*3#".
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == QLatin1Char('#') || c == QLatin1Char('*'))
            out += c;
        else if (c == QLatin1Char('.'))
            out += QLatin1Char('*');
    }
    return out;
}

// ---- Comment recording ----

void SetCommentRecording(bool start, const QString& target, bool attach)
{
    // target and attach matter only on stop. The flag changes before each call, so code that reads
    // it during the call sees the new state. Stop does not check that a recording was started.
    if (start) {
        gCommentRecording = true;
        StartCommentRecording();
        return;
    }
    gCommentRecording = false;
    FinishCommentRecording(target, attach);
}

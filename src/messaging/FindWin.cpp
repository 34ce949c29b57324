// The window list component: see FindWin.h.
#include "messaging/FindWin.h"

#include <QTimer>

#include <algorithm>
#include <unordered_map>

TWinList::TWinList(QObject* owner) : QObject(owner), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("WinList"));
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, &TWinList::Tick);
}

TWinList::~TWinList() = default;

// The pointer stays owned by the list and is valid only until a Refresh rebuilds it.
TWinInfo* TWinList::Objects(int index) const
{
    return index >= 0 && size_t(index) < m_infos.size() ? m_infos[size_t(index)].get() : nullptr;
}

void TWinList::SetTimerIntval(int ms)
{
    // The value is kept even below 1, so TimerIntval returns it, but the QTimer keeps its earlier
    // interval. A later valid value does not switch the timer on again.
    if (ms < 1)
        SetEnableTimer(false);
    m_interval = ms;
    if (ms >= 1)
        m_timer->setInterval(ms);
}

void TWinList::SetEnableTimer(bool on)
{
    if (on == m_enableTimer)
        return;
    m_enableTimer = on;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

void TWinList::Refresh()
{
    // The timer is stopped here and started at the end, so the next tick comes a full interval
    // after this refresh, whoever called it.
    m_timer->stop();
    const std::vector<vplat::DesktopWindow> all = vplat::CurrentDesktop().ListTopWindows();
    // The desktop lists bottom first; the list goes front first, as the
    // user sees the windows.
    std::vector<const vplat::DesktopWindow*> taken;
    // The limit counts windows that pass the filters, not those looked at. The pointers in taken
    // refer into all, which must stay unchanged until the end.
    for (auto it = all.rbegin(); it != all.rend() && taken.size() < size_t(kMaxHandles); ++it) {
        const vplat::DesktopWindow& w = *it;
        if (w.title.empty() && !EmptyNames)
            continue;
        if ((WhatDoFind == id_VisOnly && !w.viewable) || (WhatDoFind == id_InvisOnly && w.viewable))
            continue;
        if (TaskBarSty && (w.owner != 0 || !w.taskbarStyle))
            continue;
        taken.push_back(&w);
    }
    std::vector<uint64_t> set;
    for (const vplat::DesktopWindow* w : taken)
        set.push_back(w->id);
    // Sorting makes the comparison blind to stacking order: 7, 3 and 3, 7 are the same set. A new
    // title alone does not rebuild the list either.
    std::sort(set.begin(), set.end());
    // m_listedOnce makes the first refresh count as a change even when it finds no window.
    if (m_listedOnce && set == m_lastSet) {
        m_changed = false;
    } else {
        m_listedOnce = true;
        m_lastSet = std::move(set);
        // The map covers all windows, not just the taken ones, so that an owner the filters
        // rejected still gives its title.
        std::unordered_map<uint64_t, const vplat::DesktopWindow*> byId;
        for (const vplat::DesktopWindow& w : all)
            byId[w.id] = &w;
        m_titles.clear();
        m_infos.clear();
        for (const vplat::DesktopWindow* w : taken) {
            if (w->frame.left >= 0 && w->frame.left == w->frame.right)
                continue;
            auto info = std::make_unique<TWinInfo>();
            info->OwnerHandle = w->owner;
            info->WinHandle = w->id;
            info->ProcessID = w->pid;
            info->Visible = w->viewable;
            info->TaskBarStyle = w->taskbarStyle;
            info->WindowRect = w->frame;
            info->ClientRect = w->client;
            info->ClassName = QString::fromStdString(w->className).left(kMaxClassName);
            if (w->owner == 0) {
                info->OwnerName = QStringLiteral("Desktop");
            } else {
                const auto owner = byId.find(w->owner);
                info->OwnerName = owner == byId.end() || owner->second->title.empty()
                    ? QStringLiteral("NoName")
                    : QString::fromStdString(owner->second->title);
            }
            // Title and info are appended together, after the skip above, so that index i means
            // the same window in both lists.
            m_titles.append(QString::fromStdString(w->title).left(kMaxTitle));
            m_infos.push_back(std::move(info));
        }
        m_changed = true;
    }
    if (m_enableTimer)
        m_timer->start();
}

uint64_t TWinList::Handle(int index) const
{
    const TWinInfo* info = Objects(index);
    return info ? info->WinHandle : 0;
}

vplat::DesktopRect TWinList::Rect(int index) const
{
    const TWinInfo* info = Objects(index);
    return info ? info->WindowRect : vplat::DesktopRect{};
}

void TWinList::RefreshRect(int index)
{
    TWinInfo* info = Objects(index);
    if (!info)
        return;
    vplat::DesktopRect frame;
    vplat::DesktopRect client;
    // When the desktop cannot give the rectangles, the stored ones stay as they were.
    if (vplat::CurrentDesktop().WindowRects(info->WinHandle, &frame, &client)) {
        info->WindowRect = frame;
        info->ClientRect = client;
    }
}

// OnChanged is emitted only from here. Code that calls Refresh itself has to ask Changed()
// afterwards.
void TWinList::Tick()
{
    if (m_interval < 1)
        m_timer->stop();
    Refresh();
    if (m_changed)
        emit OnChanged(this);
}

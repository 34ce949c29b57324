// TWinList: the desktop's top-level windows as a list of titles, each with
// a TWinInfo describing its window, refreshed on demand or on a timer; the
// window sharer offers these windows and finds a chosen one's id and
// rectangle here.
//
// What is listed (Refresh): a window with a title (or any, EmptyNames)
// that matches WhatDoFind (visible: viewable and not minimised) and, with
// TaskBarSty, one a task bar would show (a normal window, not skipped by
// the task bar, owned by no other). At most 156 windows, front first; a
// window with an empty rectangle (left edge at 0 or more and equal to its
// right) is left out. The list is rebuilt only when the set of taken
// windows changed (compared by their sorted ids): otherwise the items and
// their TWinInfo objects stay as they were, and OnChanged is not emitted.
//
// Threads: the UI thread (it reads CurrentDesktop()).
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Desktop.h"

class QTimer;

enum TFind_ID { id_All, id_VisOnly, id_InvisOnly };

// One listed window. The desktop layer has no threads of windows nor
// window styles: visible and task-bar style stand for the style bits.
struct TWinInfo {
    uint64_t OwnerHandle = 0;
    uint64_t WinHandle = 0;
    int64_t ProcessID = 0;
    bool Visible = false;
    bool TaskBarStyle = false;
    vplat::DesktopRect WindowRect;
    vplat::DesktopRect ClientRect;
    QString ClassName; // at most 100 characters
    QString OwnerName; // "Desktop" without an owner, "NoName" for an owner without a title
};

class TWinList : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxHandles = 156;
    static constexpr int kMaxTitle = 255;
    static constexpr int kMaxClassName = 100;

    explicit TWinList(QObject* owner = nullptr);
    ~TWinList() override;

    QString About;
    TFind_ID WhatDoFind = id_VisOnly;
    bool EmptyNames = false;
    bool TaskBarSty = true;
    // One item per listed window: its title; Objects(i) is its TWinInfo.
    const QStringList& WindowList() const { return m_titles; }
    TWinInfo* Objects(int index) const;

    int TimerIntval() const { return m_interval; }
    // Below 1 switches the timer off.
    void SetTimerIntval(int ms);
    bool EnableTimer() const { return m_enableTimer; }
    void SetEnableTimer(bool on);

    // Enumerates the windows and rebuilds the list when their set changed.
    void Refresh();
    // Whether the last Refresh rebuilt the list.
    bool Changed() const { return m_changed; }
    // The window id of item index (0 outside the list).
    uint64_t Handle(int index) const;
    // Item index's stored window rectangle (empty outside the list).
    vplat::DesktopRect Rect(int index) const;
    // Reads item index's window and client rectangles again.
    void RefreshRect(int index);

signals:
    // After a timer refresh that changed the list.
    void OnChanged(QObject* sender);

private:
    void Tick();

    QStringList m_titles;
    std::vector<std::unique_ptr<TWinInfo>> m_infos;
    std::vector<uint64_t> m_lastSet; // sorted ids of the last enumeration
    bool m_listedOnce = false;
    bool m_changed = false;
    int m_interval = 1000;
    bool m_enableTimer = false;
    QTimer* m_timer = nullptr;
};

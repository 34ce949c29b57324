// The group call's two windows: the invitation that asks whether to join a
// group call another station started (and answers the PBX), and the
// conference window that lists the other members with their state while
// the call lasts. Both are made at start-up and stay hidden until the
// PBX's group-call events drive them.
//
// The member list is two parallel lists: the shown rows and, row for row,
// the PBX's member index (a member is known only by its index; the own
// station never has a row).
//
// UI thread only.
#pragma once
#include "ui/LaterBuild.h"

#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QTreeWidget;
class QWidget;
class TzwImageBtn;
class TzwToolbarBtn;

namespace ui {
struct TSkinFrame;
}

class TFormConfAcceptMsg : public QWidget {
public:
    TFormConfAcceptMsg();
    ~TFormConfAcceptMsg() override;
    void EnsureBuilt() { fBuild.Run(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelDisplayText = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* LabelGrpName = nullptr;
    QLabel* LabelGrpNameReal = nullptr;
    QLabel* LabelInvitor = nullptr;
    QLabel* LabelInvitorReal = nullptr;
    TzwToolbarBtn* btnYes = nullptr;
    TzwToolbarBtn* btnNo = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;

    void ApplyLanguage();
    // Shown on top, without taking the keyboard: a key meant for another
    // window never answers the invitation.
    void ShowInvitation();
    void SetGroupName(const QString& name);
    void SetInvitor(const QString& number, const QString& name);
    void btnYesClick();
    void btnNoClick();

private:
    void Build();
    ui::TLaterBuild fBuild;
};

class TFormConferenceWindow : public QWidget {
public:
    TFormConferenceWindow();
    ~TFormConferenceWindow() override;
    void EnsureBuilt() { fBuild.Run(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelGrpName = nullptr;
    QLabel* LabelGrpNameReal = nullptr;
    QTreeWidget* ListViewConfGrpCallList = nullptr;
    QTreeWidget* ListViewConfGrpCallListPair = nullptr;
    TzwToolbarBtn* btnHangup = nullptr;
    TzwToolbarBtn* btnClose = nullptr;

    void ApplyLanguage();
    void UpdateMemberStatus(int index, int indication, const QString& number, int callStatus, int type);
    void ShowConfInvitation(const QString& number);
    void SetGroupName(const QString& name);
    void TraceConfMsg(const QString& text);
    void btnHangupClick();
    // The log-out: both windows close, both member lists empty.
    void LogOut();

private:
    void Build();
    void EndConference();
    int RowOfIndex(int index) const;
    void FillRow(int row, const QString& number, int type, const QString& status);
    ui::TLaterBuild fBuild;
};

// The phonebook's group-call items (its pop-up menu, after the conference
// item), hidden until the PBX offers group calls: start a group call with
// the selected contacts, or add them to the running one.
extern QAction* dxBarPhoneBookConfGrpCall;
extern QAction* dxBarPhoneBookConfGrpCallAddNew;
// Adds both items to the tool window's phonebook menu (once it exists).
void AddGroupCallItems();
// Shown when available and the PBX is of the newest generation.
void SetGroupConferenceAvailable(bool available);
void dxBarPhoneBookConfGrpCallClick();
void dxBarPhoneBookConfGrpCallAddNewClick();

extern TFormConfAcceptMsg* FormConfAcceptMsg;
extern TFormConferenceWindow* FormConferenceWindow;
// Both windows (once).
void CreateConferenceWindows();

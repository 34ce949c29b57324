// The room picker of the conference page: a borderless skinned box of
// 284 x 241 that asks the PBX for its rooms when shown and lists them as
// they arrive (room, status, member count). exec() gives 1 for OK (a row
// chosen, its room in ChosenRoom) and 2 for Cancel or the close button.
// One for the run, made by the start-up. UI thread only.
#pragma once
#include <QDialog>
#include <QString>
#include <memory>

#include "ui/LaterBuild.h"

class QTableWidget;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormConferenceRoomList : public QDialog {
    Q_OBJECT
public:
    explicit TFormConferenceRoomList(QWidget* parent = nullptr);
    ~TFormConferenceRoomList() override;
    // Made at start-up, it builds its controls later (ui::TLaterBuild);
    // every entry point that reaches them calls this first.
    void EnsureBuilt() { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QTableWidget* ListViewRoomList = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    // The room chosen last (kept until the next OK).
    QString ChosenRoom;

    // One room of the PBX's answer; a vacant room shows no count.
    void AddConferenceRoom(const QString& room, bool created, int memberCount);
    void btnOKClick();
    void ApplyLanguage();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
    ui::TLaterBuild fBuild;
};

extern TFormConferenceRoomList* FormConferenceRoomList;

// The start-up's row: creates FormConferenceRoomList.
QWidget* CreateFormConferenceRoomList();

// The favourite editor: one favourite's name and number, added to the main
// window's favourites list or changing the selected one, then the list is
// stored.
//
// Threads: UI thread only.
#pragma once
#include <QString>
#include <QWidget>

#include "ui/LaterBuild.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormLCDShortCutFriend : public QWidget {
    Q_OBJECT
public:
    explicit TFormLCDShortCutFriend(QWidget* parent = nullptr);
    ~TFormLCDShortCutFriend() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    // New: "modify" unchecked; else checked; the two fields.
    void FillFavoriteEditor(bool isNew, const QString& name, const QString& number);
    // OK: both fields given: hand them to the list, store it, close (true);
    // else the error "fc_message01" and the editor stays open.
    bool btnOKClick();
    void EditPhoneNumberClick();

    QLineEdit* EditName = nullptr;
    QLineEdit* EditPhoneNumber = nullptr;
    QCheckBox* chkUpdate = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelDisplayName = nullptr;
    QLabel* LabelDisplayPhoneNumber = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    ui::TLaterBuild fBuild;
};

extern TFormLCDShortCutFriend* FormLCDShortCutFriend;
TFormLCDShortCutFriend* CreateFormLCDShortCutFriend();

// The contact editor: one contact of the phonebook for adding or changing
// it (picture, name, numbers, addresses, memo). Created by the contacts
// window for each use, shown without being modal (several may be open), and
// freed when it closes; an editor of an existing row releases the row's
// edit lock when it goes, whichever way it was closed.
#pragma once
#include "contacts/ContactTables.h"

#include <QComboBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class TFormToolbarWin;
class TzwImageBtn;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

// An editable drop-down list that tells its owner just before the list
// opens (the editor rebuilds the list then).
class TNumberComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

class TFormDetailInfo : public QWidget {
    Q_OBJECT
public:
    explicit TFormDetailInfo(QWidget* parent = nullptr);
    ~TFormDetailInfo() override;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* btnClose = nullptr;
    QWidget* PanelPic = nullptr;
    QLabel* ImageUser = nullptr;
    QMenu* PopupMenuPicture = nullptr;
    QAction* PopupClear = nullptr;
    QLineEdit* EditName = nullptr;
    TNumberComboBox* ComboBoxMainNumber = nullptr;
    QLineEdit* EditOffice = nullptr;
    QLineEdit* EditDepartMent = nullptr;
    QLineEdit* EditOfficeTel1 = nullptr;
    QLineEdit* EditOfficeTel2 = nullptr;
    QLineEdit* EditOfficeFax = nullptr;
    QLineEdit* EditEmail = nullptr;
    QLineEdit* EditOfficeAddr = nullptr;
    QLineEdit* EditHomeTel = nullptr;
    QLineEdit* EditCellPhone = nullptr;
    QLineEdit* EditHomeAddr = nullptr;
    QPlainTextEdit* Memo = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    // Its own copy of the contact (the bookmark and IMG_PATH are used from
    // it when saving), the window that gets the result, and the mode: -1
    // after creation, 0 new contact, 1 edit of an existing row.
    DETAIL_INFO ContactRecord;
    QPointer<TFormToolbarWin> OwnerWindow;
    int EditMode = -1;

    void SetContactData(TFormToolbarWin* owner, const DETAIL_INFO& record, int mode);
    void ApplyDetailLanguage();
    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void ComboBoxMainNumberDropDown();
    // The number confirmation dialog for one number field (below it).
    void EditNumberField(QWidget* field);
    // The picture dialog, then ChoosePicture with its answer.
    void ImageUserClick();
    // A picture file chosen: stored and shown, or (missing, unreadable)
    // the path emptied and the default picture shown.
    void ChoosePicture(const QString& path);
    void PopupClearClick();
    // True while ImageUser shows a picture file (not the default picture).
    bool ShowsPictureFile() const { return m_pictureShown; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowPicture(const QString& path);
    void ShowDefaultPicture();
    QString NumberText(QWidget* field) const;
    void SetNumberText(QWidget* field, const QString& text);
    bool m_pictureShown = false;
};

// A new editor for owner, placed 10 pixels right of and 27 below the editor
// opened last while that one is still open, else at the owner's left + 100,
// top + 50.
TFormDetailInfo* CreateContactEditor(TFormToolbarWin* owner);

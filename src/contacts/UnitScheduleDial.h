// The two small windows of scheduled dialling: the input dialog that adds
// or edits a plan, and the stay-on-top question that asks, at the plan's
// minute, whether to dial it now.
//
// UI thread only.
#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QLineEdit;
class QTimeEdit;
class TzwImageBtn;
class TzwToolbarBtn;

namespace contacts {

// The wall time the plans are compared with: the system's, unless a test
// installs its own (an empty function puts the system's back).
QDateTime ScheduleNow();
void SetScheduleNowSource(std::function<QDateTime()> source);

// True when a plan for picked lies before now's minute (the same minute is
// accepted).
bool IsScheduleInPast(const QDateTime& picked, const QDateTime& now);
// The plan's key to the minute: "yyyymmddhhnn".
QString ScheduleMinuteKey(const QDateTime& t);

} // namespace contacts

class TFormScheduleDialInput : public QWidget {
public:
    explicit TFormScheduleDialInput(QWidget* parent = nullptr);

    QLabel* LabelTitle = nullptr;
    QLabel* LabelName = nullptr;
    QLineEdit* EditName = nullptr;
    QLabel* LabelTellNum = nullptr;
    QComboBox* ComboBoxNumber = nullptr;
    QLabel* LabelCompany = nullptr;
    QLineEdit* EditCompany = nullptr;
    QLabel* LabelDateTime = nullptr;
    QDateEdit* cxDateEditReserved = nullptr;
    QTimeEdit* DateTimeReserved = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;

    bool EditMode = false;
    // OK with the dialog's values: true when the plan was written (the
    // dialog then closes), false to keep it open.
    std::function<bool()> OnAccept;
    // Any close (OK, Cancel, the close button).
    std::function<void()> OnClosed;

    void ApplyLanguage();
    void btnOKClick();
    void Close();
    // The picked date with the picked time, midnight moved one second on.
    QDateTime PickedDateTime() const;
    // The double click on the number box: the number-format dialog.
    void ConfirmNumberInBox();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

class TFormConfirmScheduleDial : public QWidget {
public:
    TFormConfirmScheduleDial();

    QLabel* LabelTitle = nullptr;
    QLabel* LabelName = nullptr;
    QLabel* LabelRealName = nullptr;
    QLabel* LabelTelNum = nullptr;
    QLabel* LabelRealNumber = nullptr;
    QLabel* LabelCompany = nullptr;
    QLabel* LabelRealCompany = nullptr;
    QLabel* LabelQuestion = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    // The keyboard's stand-ins of the two skinned buttons, under a cover:
    // the one with the focus shows its skinned button highlighted.
    QPushButton* btnOK_Normal = nullptr;
    QPushButton* btnCancel_Normal = nullptr;

    // Runs after every close, dialled or not.
    std::function<void()> OnClosed;

    void Ask(const QString& name, const QString& number, const QString& company);
    void ApplyLanguage();
    void btnOKClick();
    void btnCancelClick();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void HighlightFocused(bool ok);
};

// The number confirmation dialog: splits a telephone number into country
// code, area code and local number, lets the user correct the parts, and
// composes the standard form "+cc (area) local". Created once at start-up
// and reused; each use begins with SetPhoneNumber, which reads the settings
// "MYCOUNTRYCODE" and "MYAREACODE" anew. Shown modally: exec() gives 1 for
// OK and 2 for Cancel, Esc or the close button; on OK the caller takes
// ResultNumber().
#pragma once
#include <QDialog>
#include <QString>
#include <memory>

#include "ui/LaterBuild.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

// The three parts of a number as the dialog reads them (untrimmed).
struct TPhoneNumberParts {
    QString Nation;
    QString Area;
    QString Local;
};
// The split: a leading "+" and the text up to the first "(" (or blank, or
// "-") give the country code, then the text in parentheses (or up to the
// first blank or "-") the area code, the rest the local number. Without a
// country part the country is myCountry; the area is never defaulted. An
// empty number gives myCountry, myArea and nothing. Each part trimmed.
TPhoneNumberParts SplitPhoneNumber(const QString& number, const QString& myCountry, const QString& myArea);
// "+" nation " " when there is a nation, "(" area ") " when there is an
// area, then the local number; the parts are taken as they are.
QString ComposeStandardNumber(const QString& nation, const QString& area, const QString& local);

class TFormConfirmPhoneNumber : public QDialog {
    Q_OBJECT
public:
    explicit TFormConfirmPhoneNumber(QWidget* parent = nullptr);
    ~TFormConfirmPhoneNumber() override;
    // Made at start-up, it builds its controls later (ui::TLaterBuild);
    // every entry point that reaches them calls this first (const:
    // ResultNumber reads a control).
    void EnsureBuilt() const { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QGroupBox* GroupBoxInfo = nullptr;
    QLabel* StaticTextCurrentNumber = nullptr;
    QCheckBox* CheckBoxNationCode = nullptr;
    QLineEdit* EditNationCode = nullptr;
    QCheckBox* CheckBoxAreaCode = nullptr;
    QLineEdit* EditAreaCode = nullptr;
    QLabel* LabelPhoneNumber = nullptr;
    QLineEdit* EditPhoneNumber = nullptr;
    TzwToolbarBtn* btnOk = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    QString MyCountryCode;
    QString MyAreaCode;

    // Loads a number into the three parts and composes the result; with x
    // not 0 the dialog first moves to (x, y), a screen point.
    void SetPhoneNumber(const QString& number, int x, int y);
    void ComposeStandardNumber();
    QString ResultNumber() const;
    void ApplyLanguage();

    void FormShow();
    void btnOkClick();
    void btnCancelClick();
    void CheckBoxNationCodeClick();
    void CheckBoxAreaCodeClick();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    mutable ui::TLaterBuild fBuild;
};

extern TFormConfirmPhoneNumber* FormConfirmPhoneNumber;
QWidget* CreateFormConfirmPhoneNumber();

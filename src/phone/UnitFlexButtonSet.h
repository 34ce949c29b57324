// The flex-button programming dialog: the number (and, for an outside-line
// speed-dial key, its bin) of one flex button, sent to the PBX as the
// PBX's own key sequences (PGM, the key, SPEED, digits, SAVE, speaker),
// with the user's description kept in "\flex.ini".
//
// Threads: UI thread only.
#pragma once
#include <QString>
#include <QWidget>

#include "ui/LaterBuild.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormFlexButtonSet : public QWidget {
    Q_OBJECT
public:
    explicit TFormFlexButtonSet(QWidget* parent = nullptr);
    ~TFormFlexButtonSet() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    // Opens the dialog for button n: the description and number stored,
    // the PBX's label, the speed-dial bin (-1: none).
    void ShowFlexButtonSet(int n, const QString& description, const QString& pbxLabel, const QString& number,
                           int spdBin);
    void CheckBoxCoCheckClick();
    // Save: checks, sends the sequences, stores, closes. False when a
    // check failed (the dialog stays open, nothing is sent).
    bool btnOKClick();

    int ProgrammedButton = 0;
    QLabel* LabelTitle = nullptr;
    QCheckBox* CheckBoxCoCheck = nullptr;
    QComboBox* ComboBoxSpeedNum = nullptr;
    QLineEdit* EditPhoneNumber = nullptr;
    QLineEdit* EditDescription = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnClose = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* LabelSpeed = nullptr;
    QLabel* LabelNumber = nullptr;
    QLabel* LabelDescription = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    ui::TLaterBuild fBuild;
};

extern TFormFlexButtonSet* FormFlexButtonSet;
TFormFlexButtonSet* CreateFormFlexButtonSet();

// The lowest bin 00..99 that no "SPD" label of the flex buttons uses (the
// number in characters 4 to 13 of each); -1 when one such label's rest is
// not a number.
int ProposeSpeedBin(const QStringList& pbxLabels);
// The bin as the PBX's outside-line plan writes it: as many digits as the
// plan has from its first '0' to its end, zero-padded.
QString SpeedBinDigits(const QString& bin, const QString& coNumPlan);

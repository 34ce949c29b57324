// "Bell Sound": the four distinctive ring files the PBX picks by ring type,
// each with a file choice and a listen button. A WAV file is heard through
// the window's own WAV player, an MP3 file through the main window's MP3
// player, both on the ring device. OK stores the files; every way of
// closing stops a preview.
#pragma once
#include "phone/UnitOptionForm.h"

#include <QString>
#include <array>
#include <functional>

class QLineEdit;
class TWavPlayer;

class TFormRingFileSetting : public TOptionForm {
    Q_OBJECT
public:
    TFormRingFileSetting();
    ~TFormRingFileSetting() override;

    // Rows 1..4 at indexes 0..3 (tags 1..4).
    std::array<QLabel*, 4> LabelRing{};
    std::array<QLineEdit*, 4> EditRing{};
    std::array<TzwImageBtn*, 4> btnRing{};
    std::array<TzwToolbarBtn*, 4> btnListen{};
    TzwToolbarBtn* btnSave = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    // The hidden player of WAV files.
    TWavPlayer* MediaPlayer1 = nullptr;
    // The open dialog: answers the chosen file, empty when cancelled. The
    // file dialog unless a test puts another in.
    std::function<QString(const QString& filter)> OpenDialogRingfile;

    // The row being listened to (1..4), 0 none.
    int PlayingRow = 0;

    void ApplyLanguage() override;
    void FormShow();
    void btnRingClick(int row);
    void btnListenClick(int row);
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Build();
    void SetListenCaptions();
};

// The open dialog's filter.
extern const char* const kRingFileFilter;

extern TFormRingFileSetting* FormRingFileSetting;

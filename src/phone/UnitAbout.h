// The About box: the version and the release date. Five digits typed into
// it in a row ("40636", on the main keyboard) open the trace window and
// start tracing.
#pragma once
#include "phone/UnitOptionForm.h"

class TFormAbout : public TOptionForm {
    Q_OBJECT
public:
    TFormAbout();
    ~TFormAbout() override;

    QLabel* ImageLogo = nullptr;
    QLabel* LabelProduct = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelVersionDetail1 = nullptr;
    QLabel* LabelReleaseDate = nullptr;
    QLabel* LabelReleaseDateReal = nullptr;
    QLabel* ImageSP = nullptr;
    TzwToolbarBtn* btnOK = nullptr;

    // The last five digits typed ("00000" at each showing).
    QString DigitBuffer;

    void ApplyLanguage() override;
    void FormShow();
    // A released key: a digit of the main keyboard joins the buffer.
    void FormKeyUp(int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
};

extern TFormAbout* FormAbout;

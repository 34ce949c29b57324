// The caller's card from the contact folder: a small window at the lower
// right of the screen that takes no focus (the call keys and the call box
// keep it), with the card's name, company and department, the number that
// matched, e-mail and the first note line. A new call's card replaces the
// shown one; the close box, or a click on the window, hides it.
#pragma once
#include "platform/PimStore.h"

#include <QWidget>
#include <memory>

class QLabel;
class TzwImageBtn;

class TFormOutlookContactPopup : public QWidget {
    Q_OBJECT
public:
    explicit TFormOutlookContactPopup(QWidget* parent = nullptr);
    ~TFormOutlookContactPopup() override;

    // Fills the window from card and shows it without activating it.
    void ShowContact(const vplat::PimContact& contact, const QString& number);

    QLabel* LabelName = nullptr;
    QLabel* LabelCompany = nullptr;
    QLabel* LabelNumber = nullptr;
    QLabel* LabelEmail = nullptr;
    QLabel* LabelNote = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

extern TFormOutlookContactPopup* FormOutlookContactPopup;
TFormOutlookContactPopup* CreateFormOutlookContactPopup();

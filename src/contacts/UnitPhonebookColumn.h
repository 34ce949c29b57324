// The phonebook's column chooser: a small skinned window with one check box
// per phonebook column that the user may show or hide. Shown without being
// modal; a click changes the grid at once (there is no OK or Cancel).
#pragma once
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
namespace ui {
struct TSkinFrame;
}

class TFormPhonebookColumn : public QWidget {
    Q_OBJECT
public:
    explicit TFormPhonebookColumn(QWidget* parent = nullptr);
    ~TFormPhonebookColumn() override;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    // By tag 1..13 (index tag - 1): name and main number first, always
    // ticked and disabled.
    std::vector<QCheckBox*> CheckBoxes;

    void ApplyLanguage();
    void FormShow();
    void zwImageBtnCloseClick();
    // The shared handler of boxes 3..13.
    void CheckBoxPBOfficeClick(QCheckBox* box);

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFormPhonebookColumn* FormPhonebookColumn;
QWidget* CreateFormPhonebookColumn();

// The recordings' text-comment dialog: a borderless skinned box of
// 326 x 140 with one edit of at most 50 characters. exec() gives 1 for OK
// (Enter or the OK button) and 2 for Cancel (Esc, Cancel or the close
// button). Made for each use by the recordings page.
#pragma once
#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormTextComment : public QDialog {
    Q_OBJECT
public:
    explicit TFormTextComment(QWidget* parent = nullptr);
    ~TFormTextComment() override;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelComment = nullptr;
    QLineEdit* EditTextComment = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyLanguage();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

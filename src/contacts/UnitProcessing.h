// The progress window of the phonebook's imports and exports: a small
// skinned window that stays on top, with an animation (import or export),
// the count "i / n", the name in hand, a bar and Cancel. The runs drive it
// (contacts/UnitImportExport.h); closing it in any way sets Cancel.
#pragma once
#include <QWidget>
#include <memory>

class QLabel;
class QMovie;
class QProgressBar;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormProcessing : public QWidget {
    Q_OBJECT
public:
    explicit TFormProcessing(QWidget* parent = nullptr);
    ~TFormProcessing() override;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* AnimateImportExport = nullptr;
    QLabel* LabelCurrentTotal = nullptr;
    QLabel* LabelContents = nullptr;
    QProgressBar* cxProgressBar = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    bool Cancel = false;
    bool IsImport = true;

    void ApplyLanguage();
    void FormShow();
    void btnCancelClick();
    void zwImageBtnCloseClick();
    // One record done: "i / n", the name, the bar at i / n x 100.
    void ShowProgress(int i, int n, const QString& name);
    // The movie playing, or null (no clip file).
    QMovie* Movie() const { return m_movie; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QMovie* m_movie = nullptr;
};

extern TFormProcessing* FormProcessing;
QWidget* CreateFormProcessing();

// The standard number format batch: puts a prefix in front of the chosen
// number columns, or replaces a text in them, for the contacts selected in
// the phonebook grid (at most 500), and keeps their dial digits current.
//
// The batch runs row by row from the event loop (one row per turn, no
// nested event processing), on the rows' bookmarks noted when it starts: a
// row deleted meanwhile, or every row of a phonebook replaced meanwhile, is
// skipped and never written. While it runs, the phonebook page is disabled
// and the caller-name lookup leaves the phonebook alone.
#pragma once
#include "contacts/ContactTables.h"
#include "platform/Dataset.h"
#include "ui/LaterBuild.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QTimer;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

// The most rows of one batch, and the longest number written.
inline constexpr int kMaxFormatRows = 500;
inline constexpr int kMaxFormatNumber = kNumberFieldWidth;

// A number after the prefix batch: the prefix in front, but an empty
// number stays empty (a bare prefix is a number nobody has).
QString PrefixedNumber(const QString& number, const QString& prefix);
// A number after the replace batch: find replaced by replacement, letter
// case counting, the first occurrence only or every one.
QString ReplacedNumber(const QString& number, const QString& find, const QString& replacement,
                       bool firstOnly);

class TFormMakeStandardFormat : public QWidget {
    Q_OBJECT
public:
    explicit TFormMakeStandardFormat(QWidget* parent = nullptr);
    ~TFormMakeStandardFormat() override;
    // Made at start-up, it builds its controls later (ui::TLaterBuild);
    // every entry point that reaches them calls this first.
    void EnsureBuilt() { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QGroupBox* GroupBoxExternalCallEx = nullptr;
    QLabel* LabelEg1 = nullptr;
    QLabel* LabelEg2 = nullptr;
    QLabel* LabelEg3 = nullptr;
    QLineEdit* EditEg1 = nullptr;
    QLineEdit* EditEg2 = nullptr;
    QLineEdit* EditEg3 = nullptr;
    QGroupBox* GroupBoxModification = nullptr;
    QListWidget* ListBoxColumnList = nullptr;
    QGroupBox* GroupBoxPrefix = nullptr;
    QCheckBox* CheckBoxAddMyCountryCode = nullptr;
    QLineEdit* EditPrefix = nullptr;
    TzwToolbarBtn* btnPrefixCodeApply = nullptr;
    QGroupBox* GroupBoxReplace = nullptr;
    QLabel* LabelTextToFind = nullptr;
    QLineEdit* EditTextToFind = nullptr;
    QLabel* LabelReplaceWith = nullptr;
    QLineEdit* EditReplaceWith = nullptr;
    QCheckBox* CheckFirstOccur = nullptr;
    TzwToolbarBtn* btnReplace = nullptr;
    QGroupBox* GroupBoxStatus = nullptr;
    QLabel* LabelDescription = nullptr;
    QProgressBar* cxProgressBar = nullptr;
    TzwToolbarBtn* btnClose = nullptr;

    bool IsFormatRunning() const { return m_running; }
    void ApplyLanguage();
    void FormShow();
    void CheckBoxAddMyCountryCodeClick();
    void btnPrefixCodeApplyClick();
    void btnReplaceClick();
    void zwImageBtnCloseClick();

signals:
    // The batch ended (after its last row, or at once for no rows).
    void FormatFinished();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
    void StartBatch(bool prefix);
    void Step();
    void FirstPassRow();
    void SecondPassRow();
    void Finish();

    struct TBatch;
    std::unique_ptr<TBatch> m_batch;
    bool m_running = false;
    QTimer* m_step = nullptr;
    ui::TLaterBuild fBuild;
};

extern TFormMakeStandardFormat* FormMakeStandardFormat;
QWidget* CreateFormMakeStandardFormat();

/*
 * Rewrites phone numbers in chosen phonebook columns, by prefix or by text replacement, together
 * with the dial digits stored beside them. A button click leads to StartBatch, which checks the
 * input, copies the settings and row bookmarks into a TBatch and starts a zero-interval timer.
 * Each timeout runs Step, which handles one row and starts the timer again: the first pass moves
 * the grid focus over the rows, the second writes them. Finish then drops the batch, enables the
 * controls and emits FormatFinished. Between timeouts the whole state of the work is in m_batch,
 * so the event loop stays free.
 */
#include "contacts/UnitMakeStandardFormat.h"

#include "contacts/ContactTables.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

// The shared window: CreateFormMakeStandardFormat fills this pointer and the destructor empties
// it.
TFormMakeStandardFormat* FormMakeStandardFormat = nullptr;

namespace {

constexpr int kWidth = 397;
constexpr int kHeight = 435;
constexpr int kCodeLength = 10;

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QRect& r)
{
    return ui::Make<QGroupBox>(parent, name, r);
}

} // namespace

// Joins the two texts as they are, so a separator has to be part of the prefix: "+1 " and
// "5551234" give "+1 5551234".
QString PrefixedNumber(const QString& number, const QString& prefix)
{
    return number.isEmpty() ? number : prefix + number;
}

// With find "010" and replacement "82", "010-010" becomes "82-010" when firstOnly is set and
// "82-82" when it is not. An empty replacement deletes the text found.
QString ReplacedNumber(const QString& number, const QString& find, const QString& replacement, bool firstOnly)
{
    // QString::replace with an empty search text would insert the replacement around all the
    // characters, so this case returns the number unchanged.
    if (find.isEmpty())
        return number;
    QString r = number;
    if (!firstOnly)
        return r.replace(find, replacement, Qt::CaseSensitive);
    // QString has no replace for the first hit alone, so the position is looked up and that
    // stretch overwritten; -1 (no hit) leaves the number as it is.
    const qsizetype at = r.indexOf(find, 0, Qt::CaseSensitive);
    if (at >= 0)
        r.replace(at, find.size(), replacement);
    return r;
}

// A copy of the user's choices taken at the start. The edits, the check boxes and the column list
// stay usable during the run, and FormShow may refill the list, so the row methods read these
// values and not the controls.
struct TFormMakeStandardFormat::TBatch {
    bool Prefix = true;
    QString PrefixText;
    QString Find;
    QString Replacement;
    bool FirstOnly = true;
    std::vector<int> Entries; // list entries, in index order
    std::vector<vplat::Bookmark> Rows;
    // 1 while the focus walks over the rows, 2 while they are written. Index is the next row of
    // the current pass and starts again at 0 for the second.
    int Pass = 1;
    size_t Index = 0;
};

// Makes the timer but none of the visible controls; those wait for Build, which fBuild runs on the
// first EnsureBuilt at the latest.
TFormMakeStandardFormat::TFormMakeStandardFormat(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormMakeStandardFormat");
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    m_step = new QTimer(this);
    // Single shot with interval 0: one timeout as soon as the event loop is free. Step has to
    // start it again for the next row, so leaving it stopped ends the batch.
    m_step->setSingleShot(true);
    m_step->setInterval(0);
    connect(m_step, &QTimer::timeout, this, &TFormMakeStandardFormat::Step);
    fBuild.Set(this, [this] { Build(); });
}

// Lays the groups out from top to bottom at fixed pixels; the rectangles inside a group are
// relative to that group. The captions are blank until ApplyLanguage at the end.
void TFormMakeStandardFormat::Build()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };
    const int w = kWidth - 16;

    GroupBoxExternalCallEx = MakeGroup(this, "GroupBoxExternalCallEx", QRect(8, 31, w, 88));
    // Makes one label and edit pair and stores both in the members passed by reference. Pairs are
    // 22 pixels apart: i = 0, 1, 2 gives y = 19, 41, 63. The edits show sample texts, so they are
    // read-only and stay out of the tab order.
    auto example = [this](int i, const char* label, const char* edit, QLabel*& l, QLineEdit*& e) {
        l = ui::MakeLabel(GroupBoxExternalCallEx, label, QString(), QRect(10, 19 + 22 * i, 188, 20));
        e = ui::MakeEdit(GroupBoxExternalCallEx, edit, 50, QRect(200, 19 + 22 * i, 171, 20));
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    };
    example(0, "LabelEg1", "EditEg1", LabelEg1, EditEg1);
    example(1, "LabelEg2", "EditEg2", LabelEg2, EditEg2);
    example(2, "LabelEg3", "EditEg3", LabelEg3, EditEg3);

    GroupBoxModification = MakeGroup(this, "GroupBoxModification", QRect(8, 123, w, 96));
    ListBoxColumnList
        = ui::Make<QListWidget>(GroupBoxModification, "ListBoxColumnList", QRect(10, 19, w - 20, 70));
    // In this mode a click toggles one column and leaves the others, so several can be chosen
    // without a modifier key.
    ListBoxColumnList->setSelectionMode(QAbstractItemView::MultiSelection);
    ListBoxColumnList->setFont(skin::Font(skin::kTextPixelSize));

    GroupBoxPrefix = MakeGroup(this, "GroupBoxPrefix", QRect(8, 223, w, 50));
    CheckBoxAddMyCountryCode
        = ui::MakeCheck(GroupBoxPrefix, "CheckBoxAddMyCountryCode", QString(), QRect(10, 20, 176, 20));
    EditPrefix = ui::MakeEdit(GroupBoxPrefix, "EditPrefix", kCodeLength, QRect(190, 19, 90, 21));
    btnPrefixCodeApply
        = ui::MakeToolbarButton(GroupBoxPrefix, "btnPrefixCodeApply", QRect(w - 85, 17, 75, 25));

    GroupBoxReplace = MakeGroup(this, "GroupBoxReplace", QRect(8, 277, w, 70));
    LabelTextToFind = ui::MakeLabel(GroupBoxReplace, "LabelTextToFind", QString(), QRect(10, 20, 82, 20));
    EditTextToFind = ui::MakeEdit(GroupBoxReplace, "EditTextToFind", kCodeLength, QRect(94, 19, 70, 21));
    LabelReplaceWith = ui::MakeLabel(GroupBoxReplace, "LabelReplaceWith", QString(), QRect(174, 20, 86, 20));
    EditReplaceWith = ui::MakeEdit(GroupBoxReplace, "EditReplaceWith", kCodeLength, QRect(262, 19, 70, 21));
    CheckFirstOccur = ui::MakeCheck(GroupBoxReplace, "CheckFirstOccur", QString(), QRect(10, 45, 200, 20));
    CheckFirstOccur->setChecked(true);
    btnReplace = ui::MakeToolbarButton(GroupBoxReplace, "btnReplace", QRect(w - 85, 42, 75, 25));

    GroupBoxStatus = MakeGroup(this, "GroupBoxStatus", QRect(8, 351, w, 46));
    LabelDescription
        = ui::MakeLabel(GroupBoxStatus, "LabelDescription", QString(), QRect(10, 15, w - 20, 14));
    cxProgressBar = ui::Make<QProgressBar>(GroupBoxStatus, "cxProgressBar", QRect(10, 30, w - 20, 10));
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);
    cxProgressBar->setTextVisible(false);

    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(kWidth - 75 - 8, kHeight - 33, 75, 27));

    // clicked fires on the user's action and not on setChecked, so code can change the tick
    // without overwriting EditPrefix.
    connect(CheckBoxAddMyCountryCode, &QCheckBox::clicked, this,
            &TFormMakeStandardFormat::CheckBoxAddMyCountryCodeClick);
    btnPrefixCodeApply->OnClick = [this] { btnPrefixCodeApplyClick(); };
    btnReplace->OnClick = [this] { btnReplaceClick(); };
    btnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    Frame->Raise();
    // Has to come after all the controls are made, as it sets a text on nearly all of them.
    ApplyLanguage();
}

// The pointer is cleared only when it names this object, so destroying a second instance leaves
// the shared one reachable. The destructor is defined here because the unique_ptr members need the
// full TBatch and TSkinFrame types, which the header only declares.
TFormMakeStandardFormat::~TFormMakeStandardFormat()
{
    if (FormMakeStandardFormat == this)
        FormMakeStandardFormat = nullptr;
}

// May run in the middle of a batch. It changes captions and the sample texts, and leaves typed
// texts, ticks and the column list alone; the column names are set by FormShow.
void TFormMakeStandardFormat::ApplyLanguage()
{
    EnsureBuilt();
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    LabelTitle->setText(t("standard_format_title"));
    GroupBoxExternalCallEx->setTitle(t("standard_format_example"));
    LabelEg1->setText(t("standard_format_example1"));
    LabelEg2->setText(t("standard_format_example2"));
    LabelEg3->setText(t("standard_format_example3"));
    EditEg1->setText(t("standard_format_example1_ex"));
    EditEg2->setText(t("standard_format_example2_ex"));
    EditEg3->setText(t("standard_format_example3_ex"));
    GroupBoxModification->setTitle(t("standard_format_modification"));
    GroupBoxPrefix->setTitle(t("standard_format_prefix"));
    CheckBoxAddMyCountryCode->setText(t("standard_format_add_my_code"));
    btnPrefixCodeApply->SetCaption(t("standard_format_apply"));
    GroupBoxReplace->setTitle(t("standard_format_replace"));
    LabelTextToFind->setText(t("standard_format_text_to_find"));
    LabelReplaceWith->setText(t("standard_format_replace_with"));
    CheckFirstOccur->setText(t("standard_format_first_occur_only"));
    btnReplace->SetCaption(t("standard_format_apply"));
    GroupBoxStatus->setTitle(t("standard_format_apply_status"));
    // The progress text is the batch's; a new language starts it empty.
    if (!m_running)
        LabelDescription->clear();
    btnClose->SetCaption(t("com_btn_close"));
}

void TFormMakeStandardFormat::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

// Runs at each show and rebuilds the column list, which drops the earlier selection. The rows
// follow kNumberFields, so a row number is also the field's index; StartBatch and SecondPassRow
// depend on that.
void TFormMakeStandardFormat::FormShow()
{
    EnsureBuilt();
    ApplyLanguage();
    ListBoxColumnList->clear();
    for (int i = 0; i < int(kNumberFields.size()); ++i)
        ListBoxColumnList->addItem(FormToolbarWin ? FormToolbarWin->NumberColumnCaption(i)
                                                  : QString::fromLatin1(kNumberFields[i]));
}

// A tick overwrites whatever was typed: a setting of "82" gives "+82 ", with the space that
// separates it from the number. Removing the tick empties the edit.
void TFormMakeStandardFormat::CheckBoxAddMyCountryCodeClick()
{
    EnsureBuilt();
    if (CheckBoxAddMyCountryCode->isChecked())
        EditPrefix->setText("+" + ReadSetting(QStringLiteral("MYCOUNTRYCODE")) + " ");
    else
        EditPrefix->clear();
}

void TFormMakeStandardFormat::zwImageBtnCloseClick()
{
    // Hiding the window does not stop a running batch.
    close();
}

void TFormMakeStandardFormat::btnPrefixCodeApplyClick()
{
    EnsureBuilt();
    StartBatch(true);
}

void TFormMakeStandardFormat::btnReplaceClick()
{
    EnsureBuilt();
    StartBatch(false);
}

// Makes its checks before it changes anything, so a refused start leaves the window as it was and
// emits no FormatFinished. A click during a run, or without the toolbar window, is ignored without
// a message.
void TFormMakeStandardFormat::StartBatch(bool prefix)
{
    if (m_running || !FormToolbarWin)
        return;
    auto info = [](const char* key) { ShowMsg(GetText(QString::fromLatin1(key)), QString(), 0); };
    // Filled from the top of the list, so the indexes ascend and the columns are written in list
    // order.
    std::vector<int> entries;
    for (int i = 0; i < ListBoxColumnList->count(); ++i)
        if (ListBoxColumnList->item(i)->isSelected())
            entries.push_back(i);
    if (entries.empty()) {
        info("standard_format_select_col");
        return;
    }
    // Just the text that the chosen mode needs is required. An empty EditReplaceWith is accepted,
    // as it means deleting the text found.
    if (prefix && EditPrefix->text().isEmpty()) {
        info("standard_format_prefix_empy");
        return;
    }
    if (!prefix && EditTextToFind->text().isEmpty()) {
        info("standard_format_text_to_find_empty");
        return;
    }
    // 500 rows pass and 501 are refused. An empty selection passes as well: Step ends such a batch
    // on its first turn, so a listener still gets FormatFinished.
    std::vector<vplat::Bookmark> rows = FormToolbarWin->SelectedBookmarks();
    if (rows.size() > size_t(kMaxFormatRows)) {
        info("standard_format_over_500");
        return;
    }

    m_batch = std::make_unique<TBatch>();
    m_batch->Prefix = prefix;
    m_batch->PrefixText = EditPrefix->text();
    m_batch->Find = EditTextToFind->text();
    m_batch->Replacement = EditReplaceWith->text();
    m_batch->FirstOnly = CheckFirstOccur->isChecked();
    m_batch->Entries = std::move(entries);
    m_batch->Rows = std::move(rows);

    // Disabled from here until Finish, so that no second batch starts and the user cannot work in
    // the phonebook page while its rows change.
    btnPrefixCodeApply->SetEnabled(false);
    btnReplace->SetEnabled(false);
    FormToolbarWin->cxTabSheetPhonebook->setEnabled(false);
    m_running = true;
    LabelDescription->setText(GetText(QStringLiteral("standard_format_status_1")));
    cxProgressBar->setValue(0);
    // Returns to the caller at once; the first row is handled at the next timeout.
    m_step->start();
}

// One turn of the batch. With 3 rows, turns 1 to 3 focus them, turn 4 switches to pass 2 and
// writes the first row at once, turns 5 and 6 write the others, and turn 7 calls Finish.
void TFormMakeStandardFormat::Step()
{
    if (!m_batch)
        return;
    TBatch& b = *m_batch;
    // Other code runs between the turns, so the toolbar window is checked again on each one.
    // Finish frees the batch that b refers to, so a return has to follow it directly.
    if (!FormToolbarWin) {
        Finish();
        return;
    }
    if (b.Index >= b.Rows.size()) {
        if (b.Pass == 2) {
            Finish();
            return;
        }
        b.Pass = 2;
        b.Index = 0;
        cxProgressBar->setValue(0);
        if (b.Prefix)
            LabelDescription->setText(GetText(QStringLiteral("standard_format_status_2")));
        // With no rows, going on would read Rows[0] and divide by a row count of 0 in the row
        // methods.
        if (b.Rows.empty()) {
            Finish();
            return;
        }
    }
    if (b.Pass == 1)
        FirstPassRow();
    else
        SecondPassRow();
    // Advances also when SecondPassRow left the row out, so a deleted row does not hold up the
    // batch.
    ++b.Index;
    m_step->start();
}

// Writes nothing: it moves the grid to the row and shows the count. Step has made sure that Index
// is inside Rows, so n is at least 1.
void TFormMakeStandardFormat::FirstPassRow()
{
    TBatch& b = *m_batch;
    const int i = int(b.Index) + 1;
    const int n = int(b.Rows.size());
    FormToolbarWin->FocusBookmark(b.Rows[b.Index]);
    LabelDescription->setText(GetText(QStringLiteral("standard_format_status_1"))
                              + QStringLiteral(" (%1/%2)").arg(i).arg(n));
    // Whole-number percent: of 3 rows the bar shows 33, 66 and 100.
    cxProgressBar->setValue(i * 100 / n);
}

// Reads the row into a local record, changes the chosen columns there and posts it once, so a
// row's columns are written together.
void TFormMakeStandardFormat::SecondPassRow()
{
    TBatch& b = *m_batch;
    const int i = int(b.Index) + 1;
    const int n = int(b.Rows.size());
    vplat::Dataset* ds = FormToolbarWin->ClientDataSetPhoneBook;
    const vplat::Bookmark row = b.Rows[b.Index];
    // A row deleted (or a phonebook replaced) since the start is left alone.
    if (!ds->BookmarkValid(row))
        return;
    vplat::Record r = ds->RecordAt(row);
    const QString name = r.FieldByName(QStringLiteral("NAME")).AsString();
    for (int entry : b.Entries) {
        // The entry indexes both kNumberFields and kHiddenNumberFields, so the two tables must
        // keep the same order.
        if (entry < 0 || entry >= int(kNumberFields.size()))
            continue;
        const QString field = QString::fromLatin1(kNumberFields[entry]);
        const QString v = r.FieldByName(field).AsString();
        const QString next = b.Prefix ? PrefixedNumber(v, b.PrefixText)
                                      : ReplacedNumber(v, b.Find, b.Replacement, b.FirstOnly);
        // A number that would not fit its field stays as it is.
        if (next.size() > kMaxFormatNumber)
            continue;
        r.SetAsString(field, next);
        // The dial digits come from the new text and go into the same record, so number and digits
        // cannot differ after the Post.
        r.SetAsString(QString::fromLatin1(kHiddenNumberFields[entry]), ApplyDialingRules(next));
        const QListWidgetItem* item = ListBoxColumnList->item(entry);
        LabelDescription->setText(name + "/" + (item ? item->text() : field) + "/" + next
                                  + QStringLiteral(" (%1/%2)").arg(i).arg(n));
    }
    cxProgressBar->setValue(i * 100 / n);
    // A failed write is traced and the batch goes on with the next row; rows already written stay
    // changed.
    if (!ds->Post(row, r))
        AddTrace("Standard format: " + name + " could not be written: " + ds->LastError());
}

// Ends a batch that ran through as well as one cut short by the loss of the toolbar window; in
// both cases the bar goes to 100.
void TFormMakeStandardFormat::Finish()
{
    // From here on a late Step finds no batch and returns.
    m_batch.reset();
    btnPrefixCodeApply->SetEnabled(true);
    btnReplace->SetEnabled(true);
    LabelDescription->setText(GetText(QStringLiteral("standard_format_status_3")));
    cxProgressBar->setValue(100);
    if (FormToolbarWin)
        FormToolbarWin->cxTabSheetPhonebook->setEnabled(true);
    // Cleared before the signal, so a slot that asks IsFormatRunning gets false and may start the
    // next batch.
    m_running = false;
    // Numbers changed: names cached for numbers may be stale.
    ClearCallerNameCache();
    emit FormatFinished();
}

// Makes the window on the first call, without a parent, and returns the same one afterwards. Once
// it is destroyed the pointer is null again and the next call makes a new one.
QWidget* CreateFormMakeStandardFormat()
{
    if (!FormMakeStandardFormat)
        FormMakeStandardFormat = new TFormMakeStandardFormat();
    return FormMakeStandardFormat;
}

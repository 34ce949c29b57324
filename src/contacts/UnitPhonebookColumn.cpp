/*
 * Lets the user choose which phonebook columns are visible. One table drives it: the constructor
 * makes a box for each entry and keeps the entry's index plus one in the box's "Tag", and the
 * click handler goes back from the tag to the column name. The visibility itself lives in
 * FormToolbarWin; the boxes are filled from it whenever the window is shown, and a click is
 * written straight back to it.
 */
#include "contacts/UnitPhonebookColumn.h"

#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QCheckBox>
#include <QLabel>

TFormPhonebookColumn* FormPhonebookColumn = nullptr;

namespace {

// TextKey is looked up with GetText for the caption; Column is passed to FormToolbarWin, so its
// spelling has to match what that window expects.
struct TChooserBox {
    const char* Name;
    const char* TextKey;
    const char* Column;
};
// By tag: tag i is entry i - 1.
constexpr TChooserBox kBoxes[] = {
    {"CheckBoxPBName", "column_name", "PBName"},
    {"CheckBoxPBMainNum", "column_main_number", "PBMainNumber"},
    {"CheckBoxPBOffice", "column_office", "PBOffice"},
    {"CheckBoxPBDepartment", "column_department", "PBDepartment"},
    {"CheckBoxPBOfficeTel1", "column_office_tel1", "PBOfficeTel1"},
    {"CheckBoxPBOfficeTel2", "column_office_tel2", "PBOfficeTel2"},
    {"CheckBoxPBOfficeFax", "column_office_fax", "PBOfficeFax"},
    {"CheckBoxPBEmail", "column_email", "PBEmail"},
    {"CheckBoxPBOfficeAddr", "column_office_addr", "PBOfficeAddr"},
    {"CheckBoxPBHomeTel", "column_home_tel", "PBHomeTel"},
    {"CheckBoxPBCellNum", "column_cellular", "PBCelluar"},
    {"CheckBoxPBHomeAddress", "column_home_address", "PBHomeAddr"},
    {"CheckBoxPBMemo", "column_memo", "PBMemo"},
};
constexpr int kWidth = 284;
constexpr int kHeight = 170;

} // namespace

TFormPhonebookColumn::TFormPhonebookColumn(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormPhonebookColumn");
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };
    // Two columns of boxes: seven on the left, six on the right.
    for (int i = 0; i < int(std::size(kBoxes)); ++i) {
        // Box i = 8 gets column 1 and row 1, so it sits at x = 14 + 136 = 150 and y = 33 + 19 =
        // 52.
        const int col = i < 7 ? 0 : 1;
        const int row = i < 7 ? i : i - 7;
        QCheckBox* box
            = ui::MakeCheck(this, kBoxes[i].Name, QString(), QRect(14 + col * 136, 33 + row * 19, 130, 18));
        box->setProperty("Tag", i + 1);
        if (i < 2) {
            box->setChecked(true);
            box->setEnabled(false);
        } else {
            // clicked fires for the user's clicks but not for setChecked, so FormShow can tick
            // boxes without writing to the grid.
            connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxPBOfficeClick(box); });
        }
        CheckBoxes.push_back(box);
    }
    Frame->Raise();
    ApplyLanguage();
    RegisterCaptionRoutine(QStringLiteral("TFormPhonebookColumn"), [this] { ApplyLanguage(); });
}

TFormPhonebookColumn::~TFormPhonebookColumn()
{
    // The registered routine captures this, so it has to go before the window does.
    UnregisterCaptionRoutine(QStringLiteral("TFormPhonebookColumn"));
    if (FormPhonebookColumn == this)
        FormPhonebookColumn = nullptr;
}

void TFormPhonebookColumn::ApplyLanguage()
{
    LabelTitle->setText(GetText(QStringLiteral("com_customize_column")));
    for (int i = 0; i < int(std::size(kBoxes)); ++i)
        CheckBoxes[i]->setText(GetText(QString::fromLatin1(kBoxes[i].TextKey)));
}

void TFormPhonebookColumn::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TFormPhonebookColumn::FormShow()
{
    CheckBoxes[0]->setChecked(true);
    CheckBoxes[1]->setChecked(true);
    // Without a tool window these boxes are shown unticked.
    for (int i = 2; i < int(std::size(kBoxes)); ++i)
        CheckBoxes[i]->setChecked(FormToolbarWin
                                  && FormToolbarWin->ColumnVisible(QString::fromLatin1(kBoxes[i].Column)));
}

void TFormPhonebookColumn::zwImageBtnCloseClick()
{
    close();
}

void TFormPhonebookColumn::CheckBoxPBOfficeClick(QCheckBox* box)
{
    const int tag = box->property("Tag").toInt();
    // Tags 1 and 2 are the fixed columns, and a box without a tag reads as 0; both are turned
    // away. Tag 3 is entry 2, PBOffice.
    if (tag < 3 || tag > int(std::size(kBoxes)) || !FormToolbarWin)
        return;
    FormToolbarWin->SetColumnVisible(QString::fromLatin1(kBoxes[tag - 1].Column), box->isChecked());
}

QWidget* CreateFormPhonebookColumn()
{
    if (!FormPhonebookColumn)
        FormPhonebookColumn = new TFormPhonebookColumn();
    return FormPhonebookColumn;
}

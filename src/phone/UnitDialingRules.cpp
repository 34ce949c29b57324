/*
 * Shows a form for editing the dialing settings and copies them between its edits and the settings
 * store. The tables at the top pair a setting key with the member that holds its edit, so Load and
 * Save walk the same lists in both directions. The widgets exist only after Build, which the
 * constructor hands over for later, and code that touches them calls EnsureBuilt first. Showing
 * the form loads the values, while saving writes them group by group and closes the form unless
 * the insert number is refused.
 */
#include "phone/UnitDialingRules.h"

#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TFormDialingRules* FormDialingRules = nullptr;

namespace {

constexpr int kCodeMax = 20;

// Pairs a setting key with a pointer to member rather than to a widget, so the tables can be
// constant and need no form to exist. The edit is looked up on the form passed to Load or Save.
struct TRuleField {
    const char* key;
    QLineEdit* TFormDialingRules::*edit;
};

// The codes saved first, in their order, before the insert number is checked.
const TRuleField kCodes[] = {
    {ipkts::COACCESSCODE, &TFormDialingRules::EditCoAccessCode},
    {ipkts::PBXACCESSCODE, &TFormDialingRules::EditPBXAccessCode},
    {ipkts::IPCOACCESSCODE, &TFormDialingRules::EditIPAccessCode},
    {ipkts::MYCOUNTRYCODE, &TFormDialingRules::EditCountyCode},
    {ipkts::MYAREACODE, &TFormDialingRules::EditAreaCode},
    {ipkts::INTERNATIONALCODE, &TFormDialingRules::EditInternationalAC},
};
const TRuleField kFilters[] = {
    {ipkts::FILTERINGCODE1, &TFormDialingRules::EditFilteringCode1},
    {ipkts::FILTERINGCODE2, &TFormDialingRules::EditFilteringCode2},
    {ipkts::FILTERINGCODE3, &TFormDialingRules::EditFilteringCode3},
};
// Kept apart from the other tables because btnSaveClick writes these two only once the insert
// number has passed its check.
const TRuleField kExtras[] = {
    {ipkts::PREFIXDIALNUMBER, &TFormDialingRules::EditPrefixDialingNumber},
    {ipkts::PAUSETIME, &TFormDialingRules::EditPauseTime},
};

// N is deduced from the table, so a new row is loaded and saved without further changes. Build
// must have run, since each edit pointer is null until then.
template <size_t N> void Load(TFormDialingRules* w, const TRuleField (&fields)[N])
{
    for (const TRuleField& f : fields)
        (w->*f.edit)->setText(ReadSetting(QLatin1String(f.key)));
}

// Blanks around a value are dropped on the way out: " 9 " is stored as "9".
template <size_t N> void Save(TFormDialingRules* w, const TRuleField (&fields)[N])
{
    for (const TRuleField& f : fields)
        WriteSetting(QLatin1String(f.key), (w->*f.edit)->text().trimmed());
}

} // namespace

TFormDialingRules::TFormDialingRules() : TOptionForm("FormDialingRules", "TFormDialingRules", {313, 359})
{
    // Build is only queued here, so the edits are still null when the constructor returns.
    FormDialingRules = this;
    OnEnter = [this] { btnSaveClick(); };
    FinishFormLater([this] { Build(); });
}

void TFormDialingRules::Build()
{
    GroupBoxAccess = ui::Make<QGroupBox>(this, "GroupBoxAccess", QRect(10, 32, 293, 124));
    // Takes the label and edit members by reference so that creating the widgets also fills them
    // in. Rows are 26 pixels apart from 20: row 2 lies at 72, and the check box at 98 takes the
    // place of a fourth row.
    auto code = [this](const char* labelName, QLabel*& label, const char* editName, QLineEdit*& edit,
                       int column, int row) {
        // The right column's labels are the longer ones.
        const int y = 20 + row * 26;
        const QRect labelRect = column == 0 ? QRect(10, y, 60, 20) : QRect(136, y, 100, 20);
        const QRect editRect = column == 0 ? QRect(72, y, 56, 20) : QRect(238, y, 45, 20);
        label = ui::MakeLabel(GroupBoxAccess, labelName, QString(), labelRect);
        edit = ui::MakeEdit(GroupBoxAccess, editName, kCodeMax, editRect);
    };
    code("LabelCoAccessCode", LabelCoAccessCode, "EditCoAccessCode", EditCoAccessCode, 0, 0);
    code("LabelPBXAccessCode", LabelPBXAccessCode, "EditPBXAccessCode", EditPBXAccessCode, 1, 0);
    code("LabelIPAccessCode", LabelIPAccessCode, "EditIPAccessCode", EditIPAccessCode, 0, 1);
    code("LabelCountyCode", LabelCountyCode, "EditCountyCode", EditCountyCode, 1, 1);
    code("LabelAreaCode", LabelAreaCode, "EditAreaCode", EditAreaCode, 0, 2);
    code("LabelInternationalAC", LabelInternationalAC, "EditInternationalAC", EditInternationalAC, 1, 2);
    CheckBoxAreaDial = ui::MakeCheck(GroupBoxAccess, "CheckBoxAreaDial", QString(), QRect(10, 98, 273, 20));

    // Each group below holds one row of edits under its title.
    auto group
        = [this](const char* name, int y) { return ui::Make<QGroupBox>(this, name, QRect(10, y, 293, 48)); };
    GroupBoxFiltering = group("GroupBoxFiltering", 160);
    EditFilteringCode1
        = ui::MakeEdit(GroupBoxFiltering, "EditFilteringCode1", kCodeMax, QRect(10, 20, 84, 20));
    EditFilteringCode2
        = ui::MakeEdit(GroupBoxFiltering, "EditFilteringCode2", kCodeMax, QRect(104, 20, 84, 20));
    EditFilteringCode3
        = ui::MakeEdit(GroupBoxFiltering, "EditFilteringCode3", kCodeMax, QRect(198, 20, 84, 20));
    GroupBoxExtra = group("GroupBoxExtra", 212);
    EditPrefixDialingNumber
        = ui::MakeEdit(GroupBoxExtra, "EditPrefixDialingNumber", 50, QRect(10, 20, 272, 20));
    GroupBoxPause = group("GroupBoxPause", 264);
    EditPauseTime = ui::MakeEdit(GroupBoxPause, "EditPauseTime", 4, QRect(10, 20, 60, 20));
    // Holds until FormShow runs, when Load with kExtras replaces it with the stored setting.
    EditPauseTime->setText(QStringLiteral("3000"));

    btnSave = ui::MakeToolbarButton(this, "btnSave", QRect(73, 322, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(160, 322, 80, 27));
    btnSave->OnClick = [this] { btnSaveClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormDialingRules::~TFormDialingRules()
{
    // A later instance may have put itself in the global pointer, so only the form it still refers
    // to may clear it.
    if (FormDialingRules == this)
        FormDialingRules = nullptr;
}

// Build creates these widgets with empty captions, and their texts come from here. It needs a
// finished Build, and it can run again because it only replaces texts.
void TFormDialingRules::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_dialing_rules"));
    GroupBoxAccess->setTitle(GetText("dr_access_code"));
    LabelCoAccessCode->setText(GetText("dr_co"));
    LabelPBXAccessCode->setText(GetText("dr_pbx"));
    LabelIPAccessCode->setText(GetText("dr_ip"));
    LabelCountyCode->setText(GetText("dr_country"));
    LabelAreaCode->setText(GetText("dr_area"));
    LabelInternationalAC->setText(GetText("dr_international"));
    CheckBoxAreaDial->setText(GetText("dr_dial_area_code_same_area"));
    GroupBoxFiltering->setTitle(GetText("dr_filtering_code"));
    GroupBoxExtra->setTitle(GetText("dr_insert_dialing_number_if_equal"));
    GroupBoxPause->setTitle(GetText("dr_pause_time_if_p_found"));
    btnSave->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

// Reloads at each show event, so text abandoned with Cancel does not come back the next time.
void TFormDialingRules::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormDialingRules::FormShow()
{
    EnsureBuilt();
    Load(this, kCodes);
    // The setting is a flag by presence: any text that is not empty ticks the box, even "NO".
    // btnSaveClick therefore stores an empty string, not a negative word, for an unticked box.
    CheckBoxAreaDial->setChecked(!ReadSetting(ipkts::DIALAREACODE).isEmpty());
    Load(this, kFilters);
    Load(this, kExtras);
    EditCoAccessCode->setFocus();
}

void TFormDialingRules::btnSaveClick()
{
    EnsureBuilt();
    Save(this, kCodes);
    WriteSetting(ipkts::DIALAREACODE, CheckBoxAreaDial->isChecked() ? QStringLiteral("YES") : QString());
    Save(this, kFilters);
    // The insert number stands for "=" itself: one holding "=" would
    // expand without end.
    if (EditPrefixDialingNumber->text().contains(QLatin1Char('='))) {
        ShowMsg(GetText("dr_message01"), QString(), 2);
        return;
    }
    Save(this, kExtras);
    close();
}

#include "contacts/UnitImportExportType.h"

#include "contacts/UnitExcelExchange.h"
#include "contacts/UnitImportExport.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>

TFormImportExportType* FormImportExportType = nullptr;

namespace {

constexpr int kWidth = 293;
constexpr int kHeight = 182;

} // namespace

QString ExchangeFilter(int source)
{
    switch (source) {
    case kSourceAct:
        return QStringLiteral("ACT! DB file (*.vcf)|*.vcf");
    case kSourceGoldMine:
        return QStringLiteral("GoldMine DB file (*.dbf)|*.dbf");
    case kSourceExcel:
        return QStringLiteral("Excel files (*.xlsx;*.xls)|*.xlsx;*.xls|");
    default:
        return QString();
    }
}

TFormImportExportType::TFormImportExportType(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("FormImportExportType");
    setModal(true);
    ui::StyleClient(this, skin::kPanelBack);
    setFixedSize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    const char* radios[]
        = {"RadioButtonOutlook", "RadioButtonAct", "RadioButtonGoldMine", "RadioButtonExcel"};
    const char* edits[] = {nullptr, "EditActPath", "EditGoldMinePath", "EditExcelPath"};
    const char* buttons[] = {nullptr, "btnActPath", "btnGoldMinePath", "btnExcelPath"};
    QRadioButton** radioSlots[]
        = {&RadioButtonOutlook, &RadioButtonAct, &RadioButtonGoldMine, &RadioButtonExcel};
    QLineEdit** editSlots[] = {nullptr, &EditActPath, &EditGoldMinePath, &EditExcelPath};
    TzwImageBtn** buttonSlots[] = {nullptr, &btnActPath, &btnGoldMinePath, &btnExcelPath};
    for (int i = 0; i < 4; ++i) {
        const int y = 36 + i * 26;
        QRadioButton* r = ui::MakeRadio(this, radios[i], QString(), QRect(14, y, 92, 21));
        r->setProperty("Tag", i);
        connect(r, &QRadioButton::clicked, this, [this, r] { RadioButtonTypeClick(r); });
        *radioSlots[i] = r;
        if (i == 0)
            continue;
        *editSlots[i] = ui::MakeEdit(this, edits[i], 32767, QRect(108, y, 142, 21));
        TzwImageBtn* b = ui::MakeImageButton(this, buttons[i], QRect(254, y, 26, 21),
                                             skin::TextGlyph(QStringLiteral("...")));
        b->setProperty("Tag", i);
        b->OnClick = [this, i] { btnPathClick(i); };
        *buttonSlots[i] = b;
    }
    RadioButtonOutlook->setChecked(true);
    ImageSP = ui::MakeImage(this, "ImageSP", skin::Line(QSize(kWidth - 16, 1), skin::kFrameLine),
                            QRect(8, 143, kWidth - 16, 1));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 2 * 75 - 8 - 12, kHeight - 34, 75, 25));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 75 - 12, kHeight - 34, 75, 25));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };
    Frame->Raise();
    EnablePathControls(kSourceOutlook);
    ApplyLanguage();
    RegisterCaptionRoutine(QStringLiteral("TFormImportExportType"), [this] { ApplyLanguage(); });
}

TFormImportExportType::~TFormImportExportType()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormImportExportType"));
    if (FormImportExportType == this)
        FormImportExportType = nullptr;
}

QRadioButton* TFormImportExportType::RadioOf(int source) const
{
    QRadioButton* r[] = {RadioButtonOutlook, RadioButtonAct, RadioButtonGoldMine, RadioButtonExcel};
    return source >= 0 && source < 4 ? r[source] : nullptr;
}

QLineEdit* TFormImportExportType::EditOf(int source) const
{
    QLineEdit* e[] = {nullptr, EditActPath, EditGoldMinePath, EditExcelPath};
    return source >= 0 && source < 4 ? e[source] : nullptr;
}

TzwImageBtn* TFormImportExportType::PathButtonOf(int source) const
{
    TzwImageBtn* b[] = {nullptr, btnActPath, btnGoldMinePath, btnExcelPath};
    return source >= 0 && source < 4 ? b[source] : nullptr;
}

void TFormImportExportType::ApplyLanguage()
{
    LabelTitle->setText(
        GetText(IsImport ? QStringLiteral("menu_tools_import") : QStringLiteral("menu_tools_export")));
    RadioButtonOutlook->setText(GetText(QStringLiteral("database_outlook")));
    RadioButtonAct->setText(GetText(QStringLiteral("database_act")));
    RadioButtonGoldMine->setText(GetText(QStringLiteral("database_goldmine")));
    RadioButtonExcel->setText(GetText(QStringLiteral("database_excel")));
    for (int i = 1; i < 4; ++i)
        PathButtonOf(i)->setToolTip(GetText(QStringLiteral("com_set_path")));
    btnOK->SetCaption(GetText(QStringLiteral("com_btn_ok")));
    btnCancel->SetCaption(GetText(QStringLiteral("com_btn_cancel")));
}

void TFormImportExportType::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TFormImportExportType::FormShow()
{
    ApplyLanguage();
}

void TFormImportExportType::EnablePathControls(int source)
{
    for (int i = 1; i < 4; ++i) {
        EditOf(i)->setEnabled(i == source);
        PathButtonOf(i)->setEnabled(i == source);
    }
}

void TFormImportExportType::RadioButtonTypeClick(QRadioButton* sender)
{
    EnablePathControls(sender->property("Tag").toInt());
}

void TFormImportExportType::btnPathClick(int source)
{
    QLineEdit* edit = EditOf(source);
    if (!edit)
        return;
    Path.clear();
    const bool save = !IsImport && source == kSourceExcel;
    const QString file = ChooseExchangeFile(save, QDir::currentPath(), ExchangeFilter(source),
                                            save ? QStringLiteral("xlsx") : QString());
    if (file.isEmpty())
        return;
    edit->setText(file);
    edit->setCursorPosition(int(edit->text().size()));
    Path = edit->text();
    if (save && QFileInfo::exists(ExcelExportFileName(Path))) {
        ShowMsg(GetText(QStringLiteral("error_file_found_existed")), QString(), 2);
        Path.clear();
        edit->clear();
    }
}

void TFormImportExportType::btnOKClick()
{
    Type = kSourceOutlook;
    for (int i = 0; i < 4; ++i)
        if (RadioOf(i)->isChecked())
            Type = i;
    if (Type == kSourceOutlook) {
        Path.clear();
    } else {
        Path = TrimmedText(EditOf(Type)->text());
        if (Type == kSourceExcel && !IsImport && !Path.isEmpty()
            && QFileInfo::exists(ExcelExportFileName(Path))) {
            ShowMsg(GetText(QStringLiteral("error_file_found_existed")), QString(), 2);
            Path.clear();
            EditOf(Type)->clear();
            return;
        }
    }
    accept();
}

void TFormImportExportType::btnCancelClick()
{
    reject();
}

void TFormImportExportType::zwImageBtnCloseClick()
{
    reject();
}

QWidget* CreateFormImportExportType()
{
    if (!FormImportExportType) {
        FormImportExportType = new TFormImportExportType();
        // In the middle of the desktop.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            FormImportExportType->move(screen->availableGeometry().center()
                                       - QPoint(kWidth / 2, kHeight / 2));
    }
    return FormImportExportType;
}

// The import and export chooser: a small skinned dialog with the four
// sources (Outlook, ACT!, GoldMine, Excel), a path edit and a path button
// for each file source, OK and Cancel. Never reset between uses: the choice
// and the paths stay as the user left them until the program ends.
#pragma once
#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QRadioButton;
class TzwImageBtn;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

// The sources, by the radio buttons' Tag.
enum TExchangeSource { kSourceOutlook = 0, kSourceAct = 1, kSourceGoldMine = 2, kSourceExcel = 3 };

// The path buttons' filters, in the dialogs' "Text (*.x)|*.x" form.
QString ExchangeFilter(int source);

class TFormImportExportType : public QDialog {
    Q_OBJECT
public:
    explicit TFormImportExportType(QWidget* parent = nullptr);
    ~TFormImportExportType() override;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QRadioButton* RadioButtonOutlook = nullptr;
    QRadioButton* RadioButtonAct = nullptr;
    QRadioButton* RadioButtonGoldMine = nullptr;
    QRadioButton* RadioButtonExcel = nullptr;
    QLineEdit* EditActPath = nullptr;
    QLineEdit* EditGoldMinePath = nullptr;
    QLineEdit* EditExcelPath = nullptr;
    TzwImageBtn* btnActPath = nullptr;
    TzwImageBtn* btnGoldMinePath = nullptr;
    TzwImageBtn* btnExcelPath = nullptr;
    QLabel* ImageSP = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    int Type = kSourceOutlook;
    bool IsImport = true;
    QString Path;

    void ApplyLanguage();
    void FormShow();
    void EnablePathControls(int source);
    void RadioButtonTypeClick(QRadioButton* sender);
    void btnPathClick(int source);
    void btnOKClick();
    void btnCancelClick();
    void zwImageBtnCloseClick();

    QRadioButton* RadioOf(int source) const;
    QLineEdit* EditOf(int source) const;
    TzwImageBtn* PathButtonOf(int source) const;

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFormImportExportType* FormImportExportType;
QWidget* CreateFormImportExportType();

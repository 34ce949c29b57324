// The station picker of the SMS panel: the PBX's station list two stations
// to a row (a check box, a status picture and "number[name]" each), filled
// anew at every show; OK writes the ticked numbers (or "*" for all) into
// the panel's target list. A double click on a number dials it. UI thread.
#pragma once
#include "phone/UnitOptionForm.h"

class QCheckBox;
class QTableWidget;

class TFormSMSLists : public TOptionForm {
    Q_OBJECT
public:
    TFormSMSLists();
    ~TFormSMSLists() override;

    // Grid columns: left station, then right station.
    enum Column {
        ColumnSMSChk1,
        ColumnSMSStatus1,
        ColumnSMSNumber1,
        ColumnSMSChk2,
        ColumnSMSStatus2,
        ColumnSMSNumber2,
        kColumnCount
    };

    QTableWidget* cxGridViewSMSLists = nullptr;
    QCheckBox* CheckBoxAll = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnClose = nullptr;

    // Stations added since the list was last cleared.
    int StationCount = 0;

    void ApplyLanguage() override;
    void FormShow();
    void AddStation(const QString& number, const QString& name);
    void btnOKClick();
    void CellDoubleClick(int row, int column);
    // A half's check box (row, 0 left / 1 right).
    void SetChecked(int row, int half, bool on);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
    void SetHalf(int row, int half, const QString& text);
};

extern TFormSMSLists* FormSMSLists;
TFormSMSLists* CreateFormSMSLists();

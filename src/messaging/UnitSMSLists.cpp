/*
 * Shows the stations in a grid and turns the ticked ones into the SMS panel's target text. Each
 * show runs FormShow, which empties the grid, resets StationCount and calls RequestStationList;
 * stations then arrive one at a time through AddStation, where StationCount decides row and half.
 * btnOKClick reads the check boxes back and writes to the panel. The controls may be built after
 * the constructor has run, so the public methods that touch them call EnsureBuilt first.
 */
#include "messaging/UnitSMSLists.h"

#include "core/UnitBtnEvent.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>

TFormSMSLists* FormSMSLists = nullptr;

namespace {
constexpr int kClientWidth = 369;
constexpr int kClientHeight = 374;

// The status pictures: 0 idle, 1 busy, 2 do not disturb, 3 forwarded.
QIcon StatusPicture(int status)
{
    static const QColor kColours[]
        = {{0x3a, 0xa8, 0x4f}, {0xd2, 0x3c, 0x32}, {0xe0, 0x8e, 0x1b}, {0x2f, 0x6f, 0xc4}};
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(skin::kInk, 1));
    // The clamp keeps the index inside the four colours: -1 draws as 0 and 7 draws as 3.
    g.setBrush(kColours[std::clamp(status, 0, 3)]);
    // The half-pixel offsets put the one-pixel outline on pixel centres and leave a margin, so the
    // circle is not cut off at the edge of the 14 by 14 picture.
    g.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return QIcon(p);
}

// The text before the first "[" (the whole text without one).
QString NumberPart(const QString& cell)
{
    // "201[Anna]" gives "201", and "[Anna]" gives an empty string, which callers must expect.
    const qsizetype at = cell.indexOf(QLatin1Char('['));
    return at < 0 ? cell : cell.left(at);
}
} // namespace

TFormSMSLists::TFormSMSLists()
    : TOptionForm("FormSMSLists", "TFormSMSLists", {kClientWidth, kClientHeight}, true)
{
    // Set before the build is arranged, so the window can be found while its controls are still
    // waiting.
    FormSMSLists = this;
    // The controls may come later (ui/LaterBuild.h).
    FinishFormLater([this] { Build(); });
}

void TFormSMSLists::Build()
{
    cxGridViewSMSLists = ui::Make<QTableWidget>(this, "cxGridViewSMSLists", QRect(8, 34, 353, 290));
    QTableWidget* g = cxGridViewSMSLists;
    g->setColumnCount(kColumnCount);
    g->setFont(skin::Font(skin::kTextPixelSize));
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(20);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    // This stops text editing but not ticking: the check boxes toggle through the
    // ItemIsUserCheckable flag set in SetHalf.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c : {int(ColumnSMSChk1), int(ColumnSMSChk2)})
        g->setColumnWidth(c, 24);
    for (int c : {int(ColumnSMSStatus1), int(ColumnSMSStatus2)})
        g->setColumnWidth(c, 24);
    for (int c : {int(ColumnSMSNumber1), int(ColumnSMSNumber2)})
        g->setColumnWidth(c, 126);
    // The last column takes the width that is left, so the 126 set for it above does not hold: the
    // other five use 24 + 24 + 126 + 24 + 24 = 222 of the grid's 353.
    g->horizontalHeader()->setStretchLastSection(true);
    connect(g, &QTableWidget::cellDoubleClicked, this, &TFormSMSLists::CellDoubleClick);

    CheckBoxAll = ui::MakeCheck(this, "CheckBoxAll", QString(), QRect(10, 334, 160, 20));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(196, 332, 78, 27));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(282, 332, 78, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnClose->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormSMSLists::~TFormSMSLists()
{
    // The test keeps a window that is not the current one from clearing the pointer to another.
    if (FormSMSLists == this)
        FormSMSLists = nullptr;
}

void TFormSMSLists::ApplyLanguage()
{
    // A language change skips a waiting window (the build captions it);
    // a direct call builds it first.
    EnsureBuilt();
    LabelTitle->setText(GetText("com_station_list"));
    CheckBoxAll->setText(GetText("com_all_station"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnClose->SetCaption(GetText("com_btn_close"));
    const QString number = GetText("com_station_number");
    QStringList headers;
    // Three labels for each half, in the order of the Column enum: blanks over the check box and
    // the status picture, then the number heading.
    for (int half = 0; half < 2; ++half)
        headers << QString() << QString() << number;
    cxGridViewSMSLists->setHorizontalHeaderLabels(headers);
}

void TFormSMSLists::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormSMSLists::FormShow()
{
    EnsureBuilt();
    CheckBoxAll->setChecked(false);
    cxGridViewSMSLists->setUpdatesEnabled(false);
    cxGridViewSMSLists->setRowCount(0);
    cxGridViewSMSLists->setUpdatesEnabled(true);
    // Must be reset together with the rows and before the request. An odd count left over an empty
    // grid would send the next station to the right half of row -1.
    StationCount = 0;
    RequestStationList();
}

void TFormSMSLists::SetHalf(int row, int half, const QString& text)
{
    QTableWidget* g = cxGridViewSMSLists;
    // The status and number cells are found as base + 1 and base + 2, so the Column enum must keep
    // check box, status and number next to each other in both halves.
    const int base = half == 0 ? ColumnSMSChk1 : ColumnSMSChk2;
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    // The table takes ownership of the item and deletes one already in the cell, so nothing is
    // freed here.
    g->setItem(row, base, check);
    auto* status = new QTableWidgetItem;
    status->setFlags(Qt::ItemIsEnabled);
    status->setData(Qt::UserRole, QStringLiteral("IDLE"));
    status->setIcon(StatusPicture(0));
    g->setItem(row, base + 1, status);
    auto* number = new QTableWidgetItem(text);
    number->setFlags(Qt::ItemIsEnabled);
    g->setItem(row, base + 2, number);
}

void TFormSMSLists::AddStation(const QString& number, const QString& name)
{
    EnsureBuilt();
    QTableWidget* g = cxGridViewSMSLists;
    g->setUpdatesEnabled(false);
    const QString text = number + QLatin1Char('[') + name + QLatin1Char(']');
    // An even count opens a new row and an odd one fills the right half of the last row: stations
    // 1 and 2 share row 0, and station 3 starts row 1. Duplicate numbers are not looked for.
    if (StationCount % 2 == 0) {
        const int row = g->rowCount();
        g->insertRow(row);
        SetHalf(row, 0, text);
    } else {
        SetHalf(g->rowCount() - 1, 1, text);
    }
    ++StationCount;
    g->setUpdatesEnabled(true);
}

void TFormSMSLists::SetChecked(int row, int half, bool on)
{
    EnsureBuilt();
    // A cell without an item is passed over, such as the right half of the last row when the
    // number of stations is odd.
    if (QTableWidgetItem* i = cxGridViewSMSLists->item(row, half == 0 ? ColumnSMSChk1 : ColumnSMSChk2))
        i->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TFormSMSLists::CellDoubleClick(int row, int column)
{
    EnsureBuilt();
    if (column != ColumnSMSNumber1 && column != ColumnSMSNumber2)
        return;
    const QTableWidgetItem* i = cxGridViewSMSLists->item(row, column);
    const QString number = i ? NumberPart(i->text()) : QString();
    if (!number.isEmpty())
        SendKeyEvent(kBtnModeDialString, 0, number, 1, kBtnKindPlain, 0, QString());
}

void TFormSMSLists::btnOKClick()
{
    EnsureBuilt();
    TFormLeftSlider* panel = CreateFormLeftSlider();
    // The target and memo fields are used directly below, so the panel's controls have to exist by
    // now.
    panel->EnsureBuilt();
    // This box wins over single ticks: the target becomes "*" and the grid is not read.
    if (CheckBoxAll->isChecked()) {
        panel->EditSMSTarget->setText(QStringLiteral("*"));
        close();
        return;
    }
    QString list;
    const QTableWidget* g = cxGridViewSMSLists;
    for (int row = 0; row < g->rowCount(); ++row) {
        for (int base : {int(ColumnSMSChk1), int(ColumnSMSChk2)}) {
            const QTableWidgetItem* check = g->item(row, base);
            const QTableWidgetItem* number = g->item(row, base + 2);
            // The right half of the last row has no items when the station count is odd, hence the
            // null tests. Ticking 201 and 203 gives "201;203;", with a separator after the last
            // number too.
            if (check && number && check->checkState() == Qt::Checked && !number->text().isEmpty())
                list += NumberPart(number->text()) + QLatin1Char(';');
        }
    }
    // Replaces whatever the target field held; with nothing ticked it becomes empty.
    panel->EditSMSTarget->setText(list);
    panel->MemoSMSContent->setFocus();
    close();
}

TFormSMSLists* CreateFormSMSLists()
{
    InstallMessagingServices();
    // The result of new is not kept here because the constructor stores the window in
    // FormSMSLists.
    if (!FormSMSLists)
        new TFormSMSLists();
    return FormSMSLists;
}

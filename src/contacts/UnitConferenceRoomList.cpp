/*
 * Shows a modal list of conference rooms and leaves the picked one in ChosenRoom, ending with 1
 * for a choice and 2 for a cancel. The controls are made late by Build, so calls that may come
 * earlier, such as AddConferenceRoom, go through EnsureBuilt. Each showing requests the list and
 * clears the table, and the rows then arrive one at a time. A single shared box is created on
 * demand.
 */
#include "contacts/UnitConferenceRoomList.h"

#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

TFormConferenceRoomList* FormConferenceRoomList = nullptr;

namespace {
constexpr int kWidth = 284;
constexpr int kHeight = 241;
constexpr int kStatusWidth = 100;
constexpr int kCountWidth = 100;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
} // namespace

TFormConferenceRoomList::TFormConferenceRoomList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormConferenceRoomList");
    setModal(true);
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    RegisterCaptionRoutine(QStringLiteral("TFormConferenceRoomList"), [this] {
        // An unbuilt box takes the captions when it is built.
        if (fBuild.Built())
            ApplyLanguage();
    });
    fBuild.Set(this, [this] { Build(); });
}

void TFormConferenceRoomList::Build()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    Frame->zwImageBtnClose->OnClick = [this] { done(2); };

    auto* v = ui::Make<QTableWidget>(this, "ListViewRoomList", QRect(8, 32, kWidth - 16, 164));
    ListViewRoomList = v;
    v->setColumnCount(3);
    v->setShowGrid(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setSectionsClickable(false);
    v->horizontalHeader()->setHighlightSections(false);
    // The room column takes what the two fixed columns leave, never more:
    // no sideways scrolling.
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->horizontalHeader()->setMinimumSectionSize(40);
    v->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The table is 268 wide, so the two fixed columns of 100 leave this one 68, less the frame and
    // a vertical scroll bar.
    v->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    v->setColumnWidth(1, kStatusWidth);
    v->setColumnWidth(2, kCountWidth);
    v->verticalHeader()->setDefaultSectionSize(20);
    connect(v, &QTableWidget::cellDoubleClicked, this, [this] { btnOKClick(); });

    // OK spans 116 to 191 and Cancel 197 to 272, which leaves 6 between them and 12 to the right
    // edge.
    btnOK = ui::MakeToolbarButton(
        this, "btnOK", QRect(kWidth - 2 * kButtonWidth - 18, kHeight - 38, kButtonWidth, kButtonHeight));
    btnCancel = ui::MakeToolbarButton(
        this, "btnCancel", QRect(kWidth - kButtonWidth - 12, kHeight - 38, kButtonWidth, kButtonHeight));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { done(2); };
    Frame->Raise();
    ApplyLanguage();
}

TFormConferenceRoomList::~TFormConferenceRoomList()
{
    // The registered routine holds this, so it must go before the box does, under the same name
    // the constructor gave.
    UnregisterCaptionRoutine(QStringLiteral("TFormConferenceRoomList"));
    // Another instance must not clear the pointer to the shared box. Once it is null, the next
    // create call makes a new one.
    if (FormConferenceRoomList == this)
        FormConferenceRoomList = nullptr;
}

void TFormConferenceRoomList::ApplyLanguage()
{
    EnsureBuilt();
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    Frame->LabelTitle->setText(t("conf_room_list_sel"));
    ListViewRoomList->setHorizontalHeaderLabels(
        {t("conf_room_number"), t("conf_room_status"), t("conf_room_mem_count")});
    btnOK->SetCaption(t("com_btn_ok"));
    btnCancel->SetCaption(t("com_btn_cancel"));
}

void TFormConferenceRoomList::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ui::CentreOnMainWindow(this);
    // Asked first, emptied after: the answer arrives through the event
    // loop, never inside this call.
    RequestConferenceRoomList();
    ListViewRoomList->setRowCount(0);
}

// Rows are appended in order of arrival, and a room reported twice appears twice. For a vacant
// room memberCount is ignored and the cell stays blank. The room must stay in column 0, where
// btnOKClick reads it.
void TFormConferenceRoomList::AddConferenceRoom(const QString& room, bool created, int memberCount)
{
    EnsureBuilt();
    QTableWidget* v = ListViewRoomList;
    const int row = v->rowCount();
    v->insertRow(row);
    const QString status = GetText(QLatin1String(created ? "conf_room_created" : "conf_room_vacant"));
    const QString count = created ? QString::number(memberCount) : QString();
    int column = 0;
    for (const QString& text : {room, status, count})
        v->setItem(row, column++, new QTableWidgetItem(text));
}

void TFormConferenceRoomList::btnOKClick()
{
    EnsureBuilt();
    const QList<QTableWidgetItem*> picked = ListViewRoomList->selectedItems();
    if (picked.isEmpty()) {
        ShowMsg(GetText(QStringLiteral("conf_room_should_sel")), QString(), 2);
        return;
    }
    // Whole rows are selected, one at a time, so the picked items share a row and the first is
    // enough.
    const QTableWidgetItem* room = ListViewRoomList->item(picked.first()->row(), 0);
    // Set before done, so it is ready when the caller gets the result 1. A cancel leaves the
    // earlier choice in place, so the result has to be checked first.
    ChosenRoom = room ? room->text() : QString();
    done(1);
}

QWidget* CreateFormConferenceRoomList()
{
    if (!FormConferenceRoomList)
        FormConferenceRoomList = new TFormConferenceRoomList();
    return FormConferenceRoomList;
}

/*
 * Offers the user another network adapter when the stored one has the address 0.0.0.0.
 * ConnectionHelperRestartsLogin is the way in: it asks ConnectionHelperDue, fills the list from
 * gAdapterTable and runs the dialog modally. Selecting a row proposes local or remote mode by
 * comparing networks, and the change button saves mode and adapter before closing with 6, the one
 * result reported as true. A single dialog is kept in FormConnectionHelper and reused, so its rows
 * are cleared before each use.
 */
#include "core/UnitConnectionHelper.h"

#include "core/UIpktsCore.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

TFormConnectionHelper* FormConnectionHelper = nullptr;

namespace {

// The first argument true reads the option; CheckBox_DoNotShowClick passes false to write it. Any
// value but "TRUE" leaves the helper enabled.
QString HelpOption()
{
    return AccessIniValue(true, QStringLiteral("HELP_DONOT_SHOW"), QString(), QStringLiteral("OPTION_DATA"));
}

} // namespace

TFormConnectionHelper::TFormConnectionHelper(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormConnectionHelper"));
    setFixedSize(359, 265);
    ui::StyleClient(this, skin::kPanelBack);

    // The skin's frame: title bar with its label, edges, the hidden close
    // button and the title-bar drag.
    const ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    ImageMain_top_center = frame.ImageMain_top_center;
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    zwImageBtnClose->hide();
    TitleDrag = frame.TitleDrag;

    LabelNoIP = ui::MakeLabel(this, "LabelNoIP", QString(), QRect(17, 33, 325, 18));
    skin::StyleBand(LabelNoIP);
    LabelNoIP->setWordWrap(true);
    LabelIP = ui::MakeLabel(this, "LabelIP", QString(), QRect(21, 55, 83, 13), skin::kInkMuted);
    LabelIPReal = ui::MakeLabel(this, "LabelIPReal", QString(), QRect(113, 55, 224, 13), skin::kInkAlert);
    EditAdapterReal = ui::Make<QLineEdit>(this, "EditAdapterReal", QRect(19, 73, 323, 19));
    EditAdapterReal->setReadOnly(true);
    EditAdapterReal->setFrame(false);
    LabelAsk = ui::MakeLabel(this, "LabelAsk", QString(), QRect(17, 97, 325, 19));
    skin::StyleBand(LabelAsk);
    ListViewIPList = ui::Make<QTreeWidget>(this, "ListViewIPList", QRect(17, 119, 325, 49));
    ListViewIPList->setColumnCount(4);
    ListViewIPList->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("Adapter Description"),
                                     QStringLiteral("Mask"), QStringLiteral("Adapter")});
    ListViewIPList->setHeaderHidden(true);
    ListViewIPList->setRootIsDecorated(false);
    ListViewIPList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewIPList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewIPList->setColumnWidth(0, 115);
    ListViewIPList->setColumnWidth(1, 180);
    // Mask and adapter name are hidden, not dropped: ListViewIPListChange reads the mask from
    // column 2 and btnChangeClick saves the name from column 3.
    ListViewIPList->setColumnHidden(2, true);
    ListViewIPList->setColumnHidden(3, true);
    radioLocal = ui::MakeRadio(this, "radioLocal", QString(), QRect(17, 173, 85, 17), skin::kInkOption);
    radioRemote = ui::MakeRadio(this, "radioRemote", QString(), QRect(104, 173, 120, 17), skin::kInkOption);
    radioLocal->setChecked(true);
    CheckBox_DoNotShow = ui::MakeCheck(this, "CheckBox_DoNotShow", QString(), QRect(15, 207, 218, 17));
    btnChange = ui::MakeToolbarButton(this, "btnChange", QRect(39, 230, 137, 27));
    btnIgnore = ui::MakeToolbarButton(this, "btnIgnore", QRect(186, 230, 137, 27));

    connect(ListViewIPList, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewIPListChange(); });
    connect(ListViewIPList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ListViewIPList->currentItem())
            btnChangeClick();
    });
    btnChange->OnClick = [this] { btnChangeClick(); };
    btnIgnore->OnClick = [this] { btnIgnoreClick(); };
    zwImageBtnClose->OnClick = [this] { done(2); };
    // clicked fires for the user's clicks but not for setChecked, so loading the box in showEvent
    // does not write the option back.
    connect(CheckBox_DoNotShow, &QCheckBox::clicked, this, [this] { CheckBox_DoNotShowClick(); });
    frame.Raise();
    FormConnectionHelper = this;
}

TFormConnectionHelper::~TFormConnectionHelper()
{
    // The test keeps a dialog that is not the registered one from clearing the pointer to another
    // that is.
    if (FormConnectionHelper == this)
        FormConnectionHelper = nullptr;
}

void TFormConnectionHelper::ClearAdapterRows()
{
    ListViewIPList->clear();
}

void TFormConnectionHelper::AddAdapterRow(const QString& ip, const QString& mask, const QString& description,
                                          const QString& name)
{
    // Giving the list as parent appends the row and hands over its ownership; clear() deletes it
    // later. Note that description and mask go into the columns in the opposite order to the
    // parameters.
    auto* item = new QTreeWidgetItem(ListViewIPList);
    item->setText(0, ip);
    item->setText(1, description);
    item->setText(2, mask);
    item->setText(3, name);
}

void TFormConnectionHelper::SetCurrentAdapter(const QString& ip, const QString& adapter)
{
    LabelIPReal->setText(ip);
    EditAdapterReal->setText(adapter);
}

int TFormConnectionHelper::ShowModal()
{
    ui::CentreOnMainWindow(this);
    return exec();
}

void TFormConnectionHelper::ApplyLanguage()
{
    LabelTitle->setText(GetText("connection_helper_title"));
    LabelNoIP->setText(GetText("connection_helper_ip_zero"));
    LabelIP->setText(GetText("connection_helper_ip_addr") + QStringLiteral(":"));
    LabelAsk->setText(GetText("connection_helper_ip_select"));
    CheckBox_DoNotShow->setText(GetText("connection_helper_do_not_show"));
    btnChange->SetCaption(GetText("com_btn_change"));
    btnIgnore->SetCaption(GetText("com_btn_ignore"));
    radioLocal->setText(GetText("net_local_mode"));
    radioRemote->setText(GetText("net_remote_mode"));
}

void TFormConnectionHelper::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Done at each show because the dialog is reused; a language or option changed since the last
    // time is picked up here.
    ApplyLanguage();
    CheckBox_DoNotShow->setChecked(HelpOption() == QLatin1String("TRUE"));
}

void TFormConnectionHelper::CheckBox_DoNotShowClick()
{
    AccessIniValue(false, QStringLiteral("HELP_DONOT_SHOW"),
                   CheckBox_DoNotShow->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                   QStringLiteral("OPTION_DATA"));
}

void TFormConnectionHelper::ListViewIPListChange()
{
    // The selection can also change with no current row, for example when the list is emptied, and
    // then there is nothing to compare.
    QTreeWidgetItem* row = ListViewIPList->currentItem();
    if (!row)
        return;
    PbxAddressText = ReadSetting(QStringLiteral("ZAROIPADDRESS")).trimmed();
    // Without a PBX address there is no network to compare with, so local mode is proposed.
    if (PbxAddressText.isEmpty()) {
        radioLocal->setChecked(true);
        return;
    }
    const uint32_t mask = DottedToHost(row->text(2));
    const bool differ = (DottedToHost(row->text(0)) & mask) != (DottedToHost(PbxAddressText) & mask);
    (differ ? radioRemote : radioLocal)->setChecked(true);
}

void TFormConnectionHelper::btnChangeClick()
{
    QTreeWidgetItem* row = ListViewIPList->currentItem();
    if (row && row->isSelected()) {
        // Written before done(), because the caller goes on as soon as the dialog closes and the
        // new settings must be in place by then.
        WriteSetting(QStringLiteral("REMOTEMODE"),
                     radioLocal->isChecked() ? QStringLiteral("LOCAL") : QStringLiteral("REMOTE"));
        WriteSetting(QStringLiteral("NETWORKADAPTER"), row->text(3));
    } else if (ListViewIPList->topLevelItemCount() > 0) {
        ListViewIPList->setCurrentItem(ListViewIPList->topLevelItem(0));
    }
    done(6);
}

void TFormConnectionHelper::btnIgnoreClick()
{
    // Anything other than 6 makes ConnectionHelperRestartsLogin return false; no setting is
    // written.
    done(7);
}

TFormConnectionHelper* EnsureConnectionHelper()
{
    // The constructor registers the object in FormConnectionHelper, so the result of new need not
    // be kept. It has no parent that would delete it.
    if (!FormConnectionHelper)
        new TFormConnectionHelper();
    return FormConnectionHelper;
}

bool ConnectionHelperDue(const QString& storedAdapter)
{
    if (storedAdapter == kDefaultAdapterName || HelpOption() == QLatin1String("TRUE"))
        return false;
    // The table ends at the first empty name or after 10 rows. A stored adapter that is not listed
    // at all gives false, as does one with any other address.
    for (int i = 0; i < 10 && !gAdapterTable[i].name.isEmpty(); ++i)
        if (gAdapterTable[i].name == storedAdapter && gAdapterTable[i].ip == QLatin1String("0.0.0.0"))
            return true;
    return false;
}

bool ConnectionHelperRestartsLogin(const QString& storedAdapter)
{
    if (!ConnectionHelperDue(storedAdapter))
        return false;
    TFormConnectionHelper* dlg = EnsureConnectionHelper();
    dlg->ClearAdapterRows();
    int rows = 0;
    QString description;
    for (int i = 0; i < 10 && !gAdapterTable[i].name.isEmpty(); ++i) {
        const AdapterTableRow& r = gAdapterTable[i];
        if (r.name == storedAdapter)
            description = r.description;
        if (r.name == kDefaultAdapterName || r.ip.isEmpty() || r.ip == QLatin1String("0.0.0.0"))
            continue;
        dlg->AddAdapterRow(r.ip, r.mask, r.description, r.name);
        ++rows;
    }
    // A description "LAN" and the name "eth0" show as "LAN (eth0)"; without a description the name
    // stands alone.
    dlg->SetCurrentAdapter(QStringLiteral("0.0.0.0"),
                           description.isEmpty()
                               ? storedAdapter
                               : description + QStringLiteral(" (") + storedAdapter + QStringLiteral(")"));
    // With no usable adapter to offer, the dialog is not shown and the login is not restarted.
    if (rows == 0)
        return false;
    return dlg->ShowModal() == 6;
}

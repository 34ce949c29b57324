#include "core/UnitConnectionHelper.h"

#include "core/UIpktsCore.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

TFormConnectionHelper* FormConnectionHelper = nullptr;

namespace {

QString HelpOption()
{
    return AccessIniValue(true, QStringLiteral("HELP_DONOT_SHOW"), QString(), QStringLiteral("OPTION_DATA"));
}

template <typename T> T* Make(QWidget* parent, const char* name, const QRect& r)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(r);
    return w;
}

} // namespace

TFormConnectionHelper::TFormConnectionHelper(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormConnectionHelper"));
    setFixedSize(359, 265);
    setStyleSheet(QStringLiteral("TFormConnectionHelper { background: #E2E3E5; }"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(226, 227, 229));
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    ImageMain_top_center = Make<QLabel>(this, "ImageMain_top_center", QRect(0, 0, 359, 28));
    ImageMain_top_center->setStyleSheet(QStringLiteral("background: #5A7FA8;"));
    LabelTitle = Make<QLabel>(this, "LabelTitle", QRect(10, 6, 300, 16));
    QFont bold = font();
    bold.setBold(true);
    LabelTitle->setFont(bold);
    LabelTitle->setStyleSheet(QStringLiteral("color: white;"));
    LabelNoIP = Make<QLabel>(this, "LabelNoIP", QRect(17, 33, 325, 18));
    LabelNoIP->setWordWrap(true);
    LabelIP = Make<QLabel>(this, "LabelIP", QRect(21, 55, 83, 13));
    LabelIPReal = Make<QLabel>(this, "LabelIPReal", QRect(113, 55, 224, 13));
    LabelIPReal->setStyleSheet(QStringLiteral("color: red;"));
    EditAdapterReal = Make<QLineEdit>(this, "EditAdapterReal", QRect(19, 73, 323, 19));
    EditAdapterReal->setReadOnly(true);
    EditAdapterReal->setFrame(false);
    LabelAsk = Make<QLabel>(this, "LabelAsk", QRect(17, 97, 325, 19));
    ListViewIPList = Make<QTreeWidget>(this, "ListViewIPList", QRect(17, 119, 325, 49));
    ListViewIPList->setColumnCount(4);
    ListViewIPList->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("Adapter Description"),
                                     QStringLiteral("Mask"), QStringLiteral("Adapter")});
    ListViewIPList->setHeaderHidden(true);
    ListViewIPList->setRootIsDecorated(false);
    ListViewIPList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewIPList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewIPList->setColumnWidth(0, 115);
    ListViewIPList->setColumnWidth(1, 180);
    ListViewIPList->setColumnHidden(2, true);
    ListViewIPList->setColumnHidden(3, true);
    radioLocal = Make<QRadioButton>(this, "radioLocal", QRect(17, 173, 85, 17));
    radioRemote = Make<QRadioButton>(this, "radioRemote", QRect(104, 173, 120, 17));
    radioLocal->setChecked(true);
    CheckBox_DoNotShow = Make<QCheckBox>(this, "CheckBox_DoNotShow", QRect(15, 207, 218, 17));
    btnChange = Make<QPushButton>(this, "btnChange", QRect(39, 230, 137, 27));
    btnIgnore = Make<QPushButton>(this, "btnIgnore", QRect(186, 230, 137, 27));
    zwImageBtnClose = Make<QPushButton>(this, "zwImageBtnClose", QRect(327, 5, 20, 18));
    zwImageBtnClose->hide();

    connect(ListViewIPList, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewIPListChange(); });
    connect(ListViewIPList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ListViewIPList->currentItem())
            btnChangeClick();
    });
    connect(btnChange, &QPushButton::clicked, this, [this] { btnChangeClick(); });
    connect(btnIgnore, &QPushButton::clicked, this, [this] { btnIgnoreClick(); });
    connect(zwImageBtnClose, &QPushButton::clicked, this, [this] { done(2); });
    connect(CheckBox_DoNotShow, &QCheckBox::clicked, this, [this] { CheckBox_DoNotShowClick(); });
    for (QWidget* w : {static_cast<QWidget*>(ImageMain_top_center), static_cast<QWidget*>(LabelTitle)})
        w->installEventFilter(this);
    FormConnectionHelper = this;
}

TFormConnectionHelper::~TFormConnectionHelper()
{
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
    return exec();
}

void TFormConnectionHelper::ApplyLanguage()
{
    LabelTitle->setText(GetText("connection_helper_title"));
    LabelNoIP->setText(GetText("connection_helper_ip_zero"));
    LabelIP->setText(GetText("connection_helper_ip_addr") + QStringLiteral(":"));
    LabelAsk->setText(GetText("connection_helper_ip_select"));
    CheckBox_DoNotShow->setText(GetText("connection_helper_do_not_show"));
    btnChange->setText(GetText("com_btn_change"));
    btnIgnore->setText(GetText("com_btn_ignore"));
    radioLocal->setText(GetText("net_local_mode"));
    radioRemote->setText(GetText("net_remote_mode"));
}

void TFormConnectionHelper::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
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
    QTreeWidgetItem* row = ListViewIPList->currentItem();
    if (!row)
        return;
    PbxAddressText = ReadSetting(QStringLiteral("ZAROIPADDRESS")).trimmed();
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
    done(7);
}

bool TFormConnectionHelper::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != ImageMain_top_center && watched != LabelTitle)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        Dragging = true;
        DragStartX = me->position().toPoint().x();
        DragStartY = me->position().toPoint().y();
        return true;
    }
    case QEvent::MouseMove: {
        if (!Dragging)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        move(x() + me->position().toPoint().x() - DragStartX,
             y() + me->position().toPoint().y() - DragStartY);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            Dragging = false;
        return false;
    default:
        return false;
    }
}

TFormConnectionHelper* EnsureConnectionHelper()
{
    if (!FormConnectionHelper)
        new TFormConnectionHelper();
    return FormConnectionHelper;
}

bool ConnectionHelperDue(const QString& storedAdapter)
{
    if (storedAdapter == kDefaultAdapterName || HelpOption() == QLatin1String("TRUE"))
        return false;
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
    dlg->SetCurrentAdapter(QStringLiteral("0.0.0.0"),
                           description.isEmpty()
                               ? storedAdapter
                               : description + QStringLiteral(" (") + storedAdapter + QStringLiteral(")"));
    if (rows == 0)
        return false;
    return dlg->ShowModal() == 6;
}

/*
 * A modal dialog that shows the folder stores as a tree and returns the folder chosen. Pick fills
 * the tree, runs the dialog and reads the selection after it is accepted. Tree nodes carry no
 * folder themselves, just an index into m_folders, a flat list that Fill rebuilds together with
 * the tree; Selected turns the current node's index back into a folder. The controls are made on
 * the first EnsureBuilt, not in the constructor.
 */
#include "contacts/UnitOutlookDirectory.h"

#include "core/UnitLanguage.h"
#include "ui/SkinPalette.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTreeWidget>

TFormOutlookDirectory* FormOutlookDirectory = nullptr;

namespace {

constexpr int kWidth = 341;
constexpr int kHeight = 262;
// Picture numbers for FolderTypePicture; ImageOf adds 0 for calendars and 1 for contacts.
constexpr int kImageRoot = 3;
constexpr int kImageOther = 2;
// A node's index into the folders it carries; -1 for the root.
constexpr int kFolderRole = Qt::UserRole + 1;

int ImageOf(const vplat::PimFolder& f)
{
    switch (f.defaultItemType) {
    case vplat::PimItemType::Appointment:
        return 0;
    case vplat::PimItemType::Contact:
        return 1;
    default:
        return kImageOther;
    }
}

} // namespace

// Draws the icon anew on each call. Coordinates ending in .5 put the one-pixel outlines on pixel
// centres, so they stay sharp with antialiasing on.
QPixmap TFormOutlookDirectory::FolderTypePicture(int index)
{
    QPixmap pm(16, 16);
    // A new QPixmap has undefined content, so the background must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin::kAccentDark, 1));
    switch (index) {
    case 0: // a calendar sheet
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.fillRect(QRectF(2, 3, 12, 3), skin::kInkAlert);
        // Two rows of three day squares: x = 3.5, 7 and 10.5, y = 8 and 11.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(QRectF(3.5 + c * 3.5, 8 + r * 3, 2, 2), skin::kInkMuted);
        break;
    case 1: // a contact card
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 10), 1.5, 1.5);
        p.setBrush(skin::kAccent);
        p.drawEllipse(QRectF(3.5, 5.5, 4, 4));
        p.drawLine(QPointF(9.5, 6.5), QPointF(12.5, 6.5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(12.5, 9.5));
        p.drawLine(QPointF(3.5, 11.5), QPointF(7.5, 11.5));
        break;
    case 2: // a folder
        p.setBrush(QColor(0xf2, 0xc9, 0x4c));
        p.setPen(QPen(QColor(0xb3, 0x8b, 0x1d), 1));
        p.drawRect(QRectF(1.5, 4.5, 13, 9.5));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    default: // the root: a stack of folders
        p.setBrush(skin::kAccent);
        p.drawRect(QRectF(3.5, 2.5, 11, 8));
        p.setBrush(skin::kTitleTop);
        p.drawRect(QRectF(1.5, 5.5, 11, 8));
        break;
    }
    return pm;
}

TFormOutlookDirectory::TFormOutlookDirectory(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormOutlookDirectory");
    setModal(true);
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    // Build is only registered here; EnsureBuilt has to run before any of the control pointers is
    // used.
    fBuild.Set(this, [this] { Build(); });
}

void TFormOutlookDirectory::Build()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    LabelTitle->setFont(skin::Font(12, true));
    Frame->zwImageBtnClose->OnClick = [this] { reject(); };
    TreeViewOutlookDir = ui::Make<QTreeWidget>(this, "TreeViewOutlookDir", QRect(10, 36, kWidth - 20, 182));
    TreeViewOutlookDir->setHeaderHidden(true);
    TreeViewOutlookDir->setIndentation(19);
    TreeViewOutlookDir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeViewOutlookDir->setIconSize(QSize(16, 16));
    TreeViewOutlookDir->setFont(skin::Font(12));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 2 * 80 - 16, kHeight - 36, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 80 - 10, kHeight - 36, 80, 27));
    btnOK->OnClick = [this] { accept(); };
    btnCancel->OnClick = [this] { reject(); };
    // A double-click on the root leaves the dialog open, because Selected gives none for it.
    connect(TreeViewOutlookDir, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (Selected())
            accept();
    });
    Frame->Raise();
    ApplyFolderDlgLanguage();
}

// Clears the shared pointer only if it names this object; PickOutlookFolder then finds no dialog
// and returns none.
TFormOutlookDirectory::~TFormOutlookDirectory()
{
    if (FormOutlookDirectory == this)
        FormOutlookDirectory = nullptr;
}

void TFormOutlookDirectory::ApplyFolderDlgLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(GetText(QStringLiteral("popup_set_default_folder")));
    btnOK->SetCaption(GetText(QStringLiteral("com_btn_ok")));
    btnCancel->SetCaption(GetText(QStringLiteral("com_btn_cancel")));
}

// Adds a folder, then its subfolders, then the next sibling. For A with child A1, followed by B,
// the indexes are A 0, A1 1 and B 2.
void TFormOutlookDirectory::AddFolders(QTreeWidgetItem* parent, const std::vector<vplat::PimFolder>& folders)
{
    for (const vplat::PimFolder& f : folders) {
        auto* node = new QTreeWidgetItem(parent, QStringList{f.name});
        node->setIcon(0, FolderTypePicture(ImageOf(f)));
        node->setToolTip(0, f.entryId);
        // The size before the push_back is the index the folder is about to get, so this line has
        // to stay ahead of it, and the recursion has to come after both.
        node->setData(0, kFolderRole, int(m_folders.size()));
        vplat::PimFolder flat = f;
        // The tree already shows the nesting, so the stored copy drops its subfolders; a picked
        // folder therefore comes back with an empty folders list.
        flat.folders.clear();
        m_folders.push_back(std::move(flat));
        AddFolders(node, f.folders);
    }
}

// Clears the tree and m_folders together, since an old node's index would point to the wrong
// folder in a new list.
void TFormOutlookDirectory::Fill(const std::vector<vplat::PimFolder>& folders)
{
    EnsureBuilt();
    TreeViewOutlookDir->clear();
    m_folders.clear();
    auto* root = new QTreeWidgetItem(TreeViewOutlookDir, QStringList{QStringLiteral("*Outlook*")});
    root->setIcon(0, FolderTypePicture(kImageRoot));
    root->setData(0, kFolderRole, -1);
    AddFolders(root, folders);
    TreeViewOutlookDir->expandAll();
}

std::optional<vplat::PimFolder> TFormOutlookDirectory::Selected() const
{
    EnsureBuilt();
    const QTreeWidgetItem* node = TreeViewOutlookDir->currentItem();
    // The current item can be one that is not selected, for example after its selection was
    // removed, so both are checked.
    if (!node || !node->isSelected())
        return std::nullopt;
    const int i = node->data(0, kFolderRole).toInt();
    // Turns away the root, which carries -1, and any index outside the list.
    if (i < 0 || i >= int(m_folders.size()))
        return std::nullopt;
    return m_folders[size_t(i)];
}

// Blocks in exec() until the user decides. Cancelling gives none, and so does OK with the root or
// nothing selected; the caller cannot tell these apart.
std::optional<vplat::PimFolder> TFormOutlookDirectory::Pick(const std::vector<vplat::PimFolder>& folders)
{
    EnsureBuilt();
    // Done ahead of the empty check, so the folders of an earlier call do not stay in the tree
    // when there are none now.
    Fill(folders);
    if (folders.empty())
        return std::nullopt;
    ui::CentreOnMainWindow(this);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return Selected();
}

// Sets the captions at each show, so a language changed since the last one takes effect, and gives
// the tree the focus so that the arrow keys work at once.
void TFormOutlookDirectory::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ApplyFolderDlgLanguage();
    TreeViewOutlookDir->setFocus();
    TreeViewOutlookDir->expandAll();
}

void TFormOutlookDirectory::keyPressEvent(QKeyEvent* e)
{
    // Both Enter keys act as OK, without the selection check that a double-click makes; Pick then
    // returns none for the root. Other keys go to QDialog, where Escape rejects.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Has to have been called before PickOutlookFolder can show anything, as that function uses the
// existing dialog and does not make one.
QWidget* CreateFormOutlookDirectory()
{
    if (!FormOutlookDirectory)
        FormOutlookDirectory = new TFormOutlookDirectory();
    return FormOutlookDirectory;
}

// The folder picker: a borderless modal dialog of 341 x 262 with the
// stores and their collections as a tree under the root "*Outlook*". The
// root carries no folder; a store (image 2) and each collection (image 1
// for contacts, 0 for calendars) carry theirs. OK gives the chosen node's
// folder; the root, Cancel and the close box give none. Created at start-up
// (FormOutlookDirectory); the tree is read again at each pick.
#pragma once
#include "platform/PimStore.h"
#include "ui/LaterBuild.h"

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormOutlookDirectory : public QDialog {
    Q_OBJECT
public:
    explicit TFormOutlookDirectory(QWidget* parent = nullptr);
    ~TFormOutlookDirectory() override;
    // Made at start-up, it builds its controls later (ui::TLaterBuild);
    // every entry point that reaches them calls this first (const: Selected
    // reads the tree).
    void EnsureBuilt() const { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    // The pictures of the tree: 0 calendar, 1 contacts, 2 other, 3 root.
    static QPixmap FolderTypePicture(int index);

    // Rebuilds the tree from folders (a store in setting order, its
    // collections by name), shows the dialog modally and gives the folder
    // of the node chosen with OK.
    std::optional<vplat::PimFolder> Pick(const std::vector<vplat::PimFolder>& folders);
    // The tree as Pick shows it, without showing it (tests, renders).
    void Fill(const std::vector<vplat::PimFolder>& folders);
    // The folder of the node selected now; none for the root or nothing.
    std::optional<vplat::PimFolder> Selected() const;

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QTreeWidget* TreeViewOutlookDir = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyFolderDlgLanguage();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Build();
    void AddFolders(QTreeWidgetItem* parent, const std::vector<vplat::PimFolder>& folders);
    std::vector<vplat::PimFolder> m_folders; // what the nodes' indexes name
    mutable ui::TLaterBuild fBuild;
};

extern TFormOutlookDirectory* FormOutlookDirectory;
QWidget* CreateFormOutlookDirectory();

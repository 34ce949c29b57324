// The main window's favourites list and its file "\Database\LcdShort.qfv":
// sections "LCDLIST1", "LCDLIST2", ... in list order, each with "NAME" and
// "PHONE"; a section whose name is empty is no favourite. Saving blanks
// the sections it no longer needs rather than deleting them.
#include "phone/UnitDialbeamMain.h"

#include "core/UnitCommonProc.h"
#include "phone/UnitDesktopShortCut.h"
#include "platform/IniFile.h"

#include <QTreeWidget>

namespace {

QString FavoritesFile()
{
    return AppFile(QStringLiteral("\\Database\\LcdShort.qfv"));
}

QString Section(int i)
{
    return QStringLiteral("LCDLIST") + QString::number(i);
}

void ReloadDialer()
{
    if (FormDesktopShortCut && FormDesktopShortCut->isVisible())
        FormDesktopShortCut->LoadDesktopList();
}

} // namespace

void TFormDialbeamMain::LoadSaveFavorites(bool load)
{
    if (!ListViewFriend)
        EnsureAfterLoginPage();
    const QString file = FavoritesFile();
    // Sections are counted, and the ones numbered 1 .. count are used.
    const int n = int(vplat::IniReadSections(file).size());
    if (load) {
        ListViewFriend->clear();
        for (int i = 1; i <= n; ++i) {
            const QString name = vplat::IniReadString(file, Section(i), QStringLiteral("NAME"), QString());
            const QString phone = vplat::IniReadString(file, Section(i), QStringLiteral("PHONE"), QString());
            if (!name.isEmpty())
                AddOrUpdateFavorite(name, phone, true);
        }
        return;
    }
    for (int i = 1; i <= n; ++i)
        vplat::IniWriteStrings(file, Section(i),
                               {{QStringLiteral("NAME"), QString()}, {QStringLiteral("PHONE"), QString()}});
    for (int i = 0; i < ListViewFriend->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListViewFriend->topLevelItem(i);
        vplat::IniWriteStrings(
            file, Section(i + 1),
            {{QStringLiteral("NAME"), row->text(0)}, {QStringLiteral("PHONE"), row->text(1)}});
    }
}

void TFormDialbeamMain::AddOrUpdateFavorite(const QString& name, const QString& number, bool add)
{
    if (!ListViewFriend)
        EnsureAfterLoginPage();
    if (add) {
        new QTreeWidgetItem(ListViewFriend, QStringList{name, number});
    } else {
        const QList<QTreeWidgetItem*> selected = ListViewFriend->selectedItems();
        if (selected.isEmpty())
            return;
        QTreeWidgetItem* row = selected.first();
        row->setText(0, name);
        row->setText(1, number);
    }
    ReloadDialer();
}

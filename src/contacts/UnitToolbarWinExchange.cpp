// Files dropped on the tool window: every workbook among them (".xlsx" or
// ".xls" in any letter case) is imported, in the order of the drop; other
// files are passed over. Each import is a run of its own, so a drop during
// another run waits for it.
#include "contacts/UnitExcelExchange.h"
#include "contacts/UnitToolbarWin.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList DroppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

void TFormToolbarWin::dragEnterEvent(QDragEnterEvent* e)
{
    if (!DroppedFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void TFormToolbarWin::dropEvent(QDropEvent* e)
{
    const QStringList files = DroppedFiles(e->mimeData());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    WMDropFiles(files);
}

void TFormToolbarWin::WMDropFiles(const QStringList& files)
{
    EnsureBuilt();
    for (const QString& file : files)
        if (IsWorkbookFileName(file))
            ImportFromExcel(file);
}

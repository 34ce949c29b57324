// The phonebook pop-up's fixed-line SMS item: the chosen contacts' numbers
// become targets of the fixed-line SMS window, which then shows. The item
// is made by this window (the phonebook knows nothing of it) and shown only
// while the PBX offers fixed-line SMS.
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "messaging/UnitFixedLineSMS.h"

#include <QAction>
#include <QMenu>

namespace {
constexpr char kItemName[] = "dxBarPhoneBookFixedSMS";
constexpr char kSeparatorName[] = "dxBarPhoneBookFixedSMSSeparator";
// An extension has at most this many characters.
constexpr int kExtensionLength = 4;
} // namespace

void AddPhonebookSelectionToFixedSms()
{
    TFormFixedLineSMS* w = CreateFormFixedLineSMS();
    if (FormToolbarWin && !FormToolbarWin->ClientDataSetPhoneBook->IsEmpty()) {
        for (const vplat::Bookmark b : FormToolbarWin->SelectedBookmarks()) {
            const vplat::RowView row = FormToolbarWin->ClientDataSetPhoneBook->Row(b);
            // The first number longer than an extension; none: the contact is skipped.
            for (const char* field : {"MAIN_NUM", "OFFICE_TEL1", "OFFICE_TEL2", "HOME_TEL", "CELLUAR"}) {
                const QString n = row.FieldByName(QString::fromLatin1(field)).AsString();
                if (n.size() > kExtensionLength) {
                    w->AddFixedSMSTarget(n);
                    break;
                }
            }
        }
    }
    w->show();
    w->raise();
}

QAction* PhonebookFixedSmsItem()
{
    if (!FormToolbarWin || !FormToolbarWin->dxBarPopupMenuPhoneBook)
        return nullptr;
    QMenu* m = FormToolbarWin->dxBarPopupMenuPhoneBook;
    if (auto* a = m->findChild<QAction*>(QLatin1String(kItemName)))
        return a;
    // After the call items, before the editing items, behind a separator.
    QAction* before = FormToolbarWin->dxBarPhoneBookAdd;
    const QList<QAction*> items = m->actions();
    const qsizetype at = items.indexOf(before);
    if (at > 0 && items[at - 1]->isSeparator())
        before = items[at - 1];
    auto* separator = new QAction(m);
    separator->setSeparator(true);
    separator->setObjectName(QLatin1String(kSeparatorName));
    m->insertAction(before, separator);
    auto* a = new QAction(GetText("fixed_sms_add_to_list"), m);
    a->setObjectName(QLatin1String(kItemName));
    m->insertAction(before, a);
    QObject::connect(a, &QAction::triggered, m, [] { AddPhonebookSelectionToFixedSms(); });
    a->setVisible(false);
    separator->setVisible(false);
    return a;
}

void ShowPhonebookFixedSmsItem(bool shown)
{
    QAction* a = PhonebookFixedSmsItem();
    if (!a)
        return;
    a->setText(GetText("fixed_sms_add_to_list"));
    a->setVisible(shown);
    if (auto* s = FormToolbarWin->dxBarPopupMenuPhoneBook->findChild<QAction*>(QLatin1String(kSeparatorName)))
        s->setVisible(shown);
}

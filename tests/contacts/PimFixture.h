// The contacts windows over a folder store of the test's own: "PIM_CONTACTS"
// names a store with the collections "default" and "work" (displayname
// "Work"), "PIM_CALENDARS" one with "default" and "home"; the folder picker
// and the caller's card window are made as the start-up makes them.
#pragma once
#include "contacts/ExchangeFixture.h"
#include "contacts/UnitOutlookClass.h"
#include "contacts/UnitOutlookContactPopup.h"
#include "contacts/UnitOutlookDirectory.h"
#include "core/UnitCommonProc.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace ctest {

class PimTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        contacts = dir + "/contacts";
        calendars = dir + "/calendars";
        for (const QString& c :
             {contacts + "/default", contacts + "/work", calendars + "/default", calendars + "/home"})
            ASSERT_TRUE(QDir().mkpath(c));
        Write(contacts + "/work/displayname", "Work\n");
        WriteSetting(QStringLiteral("PIM_CONTACTS"), contacts);
        WriteSetting(QStringLiteral("PIM_CALENDARS"), calendars);
        CreateFormOutlookDirectory();
    }
    void TearDown() override
    {
        delete FormOutlookContactPopup;
        delete FormOutlookDirectory;
        ExchangeTest::TearDown();
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The EntryID of a collection below a store.
    static QString Id(const QString& folder) { return QDir(folder).canonicalPath(); }

    // Runs fn once the picker is up (modal), from its own event loop.
    static void WhenPickerShown(std::function<void(TFormOutlookDirectory*)> fn)
    {
        auto* poll = new QTimer();
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
            if (!FormOutlookDirectory || !FormOutlookDirectory->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            fn(FormOutlookDirectory);
        });
        poll->start();
    }
    // The node of the tree with that text (the first, depth first).
    static QTreeWidgetItem* Node(TFormOutlookDirectory* d, const QString& text)
    {
        const QList<QTreeWidgetItem*> found
            = d->TreeViewOutlookDir->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The picker answers with the node of that text and OK (empty: Cancel).
    static void PickerAnswers(const QString& text)
    {
        WhenPickerShown([text](TFormOutlookDirectory* d) {
            if (text.isEmpty()) {
                d->reject();
                return;
            }
            QTreeWidgetItem* n = Node(d, text);
            if (n)
                d->TreeViewOutlookDir->setCurrentItem(n);
            d->accept();
        });
    }

    QString contacts;
    QString calendars;
};

} // namespace ctest

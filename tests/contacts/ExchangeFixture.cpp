/*
 * Puts a scripted chooser in place of the file dialogs, so that imports and exports run without a
 * user. SetUp installs it over the base fixture; each question it gets is logged in dialogsAsked,
 * then answered from the front of fileAnswers, so a test queues its paths before it starts a run.
 * WhenChooserShown covers the modal format window by polling until it is visible. TearDown goes in
 * a fixed order: pending runs end first, then the chooser goes, then the windows, then the base
 * fixture.
 */
#include "contacts/ExchangeFixture.h"

#include "contacts/UnitImportExportType.h"
#include "contacts/UnitProcessing.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"

#include <QTimer>

namespace ctest {

void ExchangeTest::SetUp()
{
    ContactsTest::SetUp();
    dir = vtest::MakeTempFolder("exchange");
    TExchangeRunner::Instance().SetRecordsPerTurn(64);
    SetExchangeFileChooser([this](bool save, const QString&, const QString& filter, const QString&) {
        dialogsAsked << QString(save ? "save " : "open ") + filter;
        if (fileAnswers.empty())
            return QString();
        const QString a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    });
}

void ExchangeTest::TearDown()
{
    Finish();
    // The chooser captured this fixture by pointer, so it must be removed before the fixture is
    // gone.
    SetExchangeFileChooser({});
    delete FormProcessing;
    delete FormImportExportType;
    ContactsTest::TearDown();
}

void ExchangeTest::WhenChooserShown(std::function<void()> fn)
{
    auto* poll = new QTimer();
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
        if (!FormImportExportType || !FormImportExportType->isVisible())
            return;
        // The timer stops before fn runs, because fn may enter an event loop of its own and would
        // then be called again.
        poll->stop();
        poll->deleteLater();
        fn();
    });
    poll->start();
}

QString ExchangeTest::Option(const char* key)
{
    return AccessIniValue(true, QString::fromLatin1(key), QString(), settings::kOptionData);
}

void ExchangeTest::SetOption(const char* key, const QString& value)
{
    AccessIniValue(false, QString::fromLatin1(key), value, settings::kOptionData);
}

DETAIL_INFO ExchangeTest::Full(int n)
{
    const QString k = QString::number(n);
    DETAIL_INFO d;
    d.NAME = "Contact " + k;
    // The index is padded to four digits: n = 7 gives "+1 (555) 0007".
    d.MAIN_NUM = "+1 (555) " + k.rightJustified(4, '0');
    d.OFFICE = "Office " + k;
    d.DEPARTMENT = "Dept " + k;
    d.OFFICE_TEL1 = d.MAIN_NUM;
    d.OFFICE_TEL2 = "2" + k;
    d.OFFICE_FAX = "9" + k;
    d.EMAIL_ADDR = "c" + k + "@example.org";
    d.OFFICE_ADDR = k + " Work Street";
    d.HOME_TEL = "3" + k;
    d.CELLUAR = "07" + k;
    d.HOME_ADDR = k + " Home Road";
    d.MEMO = "Memo " + k + QString::fromUtf8(" caf\u00e9");
    return d;
}

QStringList ExchangeTest::Names() const
{
    QStringList names;
    for (const DETAIL_INFO& d : Rows())
        names << d.NAME;
    return names;
}

void ExpectSameContact(const DETAIL_INFO& a, const DETAIL_INFO& b, bool withOfficeTel2)
{
    for (const TContactColumn& c : kContactColumns) {
        if (!withOfficeTel2 && QLatin1String(c.Field) == QLatin1String("OFFICE_TEL2"))
            continue;
        EXPECT_EQ(a.*c.Member, b.*c.Member) << c.Field << " of " << a.NAME.toStdString();
    }
}

} // namespace ctest

// The messaging windows in a fresh program folder, on top of the contacts
// fixture (its recording message box, the key worker on a manual clock and
// the phonebook that names numbers): the inbox and both group-call windows
// created as the start-up creates them, the messaging services installed,
// the fake sound devices on the same manual clock, which also drives the
// windows' timers.
#pragma once
#include "contacts/ContactsFixture.h"

#include <QString>
#include <QStringList>

class TFormMessageList;

namespace mtest {

class InboxTest : public ctest::ContactsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window's timers (and the fake devices) advanced by ms.
    void Advance(int64_t ms);
    // The trace lines written since the last call that start with prefix.
    QStringList Traces(const QString& prefix);
    // Column texts of the grid's shown rows, "|" between fields.
    static QString RowText(const vplat::Dataset& ds, vplat::Bookmark b, const QStringList& fields);

    TFormMessageList* inbox = nullptr;
    int traceTaken = 0;
};

} // namespace mtest

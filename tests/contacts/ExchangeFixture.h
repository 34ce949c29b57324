// The contacts windows with the phonebook exchange: file dialogs answered
// from a queue, the runs pumped to their end, contacts with every field
// filled, the phonebook read back as contacts.
#pragma once
#include "contacts/ContactsFixture.h"
#include "contacts/UnitImportExport.h"

#include <QStringList>
#include <deque>
#include <functional>

namespace ctest {

class ExchangeTest : public ContactsTest {
public:
    // A contact whose every field holds a text of its own (index n).
    static DETAIL_INFO Full(int n);

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs every pending import or export to its end.
    static void Finish() { WaitForExchangeRuns(); }
    static QString Option(const char* key);
    static void SetOption(const char* key, const QString& value);
    std::vector<DETAIL_INFO> Rows() const { return CopyPhonebook(Phonebook()); }
    QStringList Names() const;
    // Runs fn once the chooser is up (modal), from its own event loop.
    static void WhenChooserShown(std::function<void()> fn);
    // The folder of the test's files.
    QString dir;
    // What the file dialogs answer, oldest first (empty: cancelled), and
    // what they were asked (save or open, the filter).
    std::deque<QString> fileAnswers;
    QStringList dialogsAsked;
};

// Every exchanged field of two contacts equal (IMG_PATH and OFFICE_TEL2
// left out when the format does not carry them).
void ExpectSameContact(const DETAIL_INFO& a, const DETAIL_INFO& b, bool withOfficeTel2);

} // namespace ctest

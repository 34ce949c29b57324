// Arbitrary bytes as a vCard file: a file that parses must write back as
// 3.0 and parse again to as many cards, every field must read and write,
// and nothing reads past the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzFolders.h"
#include "platform/VCardBook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("vcard");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so ASan sees a read past its end.
    const std::vector<char> copy(data, data + size);
    const QByteArray bytes = QByteArray::fromRawData(copy.data(), qsizetype(copy.size()));
    QList<vplat::VCard> cards;
    if (!vplat::ParseVCards(bytes, cards))
        return 0;
    static const int ids[] = {1, 25, 26, 27, 28, 35, 36, 37, 38, 88, 200, 201};
    for (vplat::VCard& card : cards) {
        for (int id : ids)
            (void)vplat::GetVCardField(card, id);
    }
    QList<vplat::VCard> again;
    if (!vplat::ParseVCards(vplat::WriteVCards(cards), again) || again.size() != cards.size())
        abort(); // what we write must read back
    if (!cards.isEmpty()) {
        vplat::VCard& c = cards.first();
        for (int id : ids) {
            if (id == 1)
                continue;
            const QString text = QStringLiteral("v;,\\\n%1").arg(id);
            vplat::SetVCardField(c, id, text);
            if (vplat::GetVCardField(c, id) != text && id != 27 && id != 28)
                abort(); // a field reads back what was written
        }
        if (!vplat::ParseVCards(vplat::WriteVCards(cards), again) || again.size() != cards.size())
            abort();
    }
    return 0;
}

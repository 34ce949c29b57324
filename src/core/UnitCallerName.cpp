/*
 * Finds the name for a caller's number and, the other way round, the number for a name.
 * LookupCallerName asks the name cache first, then compares with the own number, the favourites
 * and the phonebook, and stops at the first hit. Because stored numbers are written in many ways,
 * BuildNumberFilter makes the written forms tried on favourites and BuildPhonebookForm the digit
 * forms handed to the phonebook. Both cut a dialling prefix first, so an outgoing number can match
 * a stored one. Results go into gNameCache, which spares later calls the search.
 */
#include "core/UnitCallerName.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"

namespace {

// These two counts must agree with the cases of BuildNumberFilter and BuildPhonebookForm: a case
// beyond the count is not tried, and a variant without a case gives an empty form.
constexpr int kStationVariants = 11;
constexpr int kPhonebookVariants = 10;
constexpr int kMinEndsWithBase = 6; // "%" and five digits

// The number without the first dialling prefix it begins with.
QString CutDiallingPrefix(const QString& number)
{
    for (const char* key : {ipkts::FILTERINGCODE1, ipkts::FILTERINGCODE2, ipkts::FILTERINGCODE3}) {
        const QString prefix = ReadSetting(QLatin1String(key)).trimmed();
        // An unset prefix is skipped, because every number starts with an empty text and the loop
        // would end there without trying the later settings. At most one prefix is cut.
        if (!prefix.isEmpty() && number.startsWith(prefix))
            return number.mid(prefix.size());
    }
    return number;
}

// Without everything before the first blank (nothing when there is none).
QString FromFirstBlank(const QString& m)
{
    // The blank itself stays in the result, so the caller trims it: "+99 5551234" gives "
    // 5551234".
    const int at = m.indexOf(QLatin1Char(' '));
    return at < 0 ? m : m.mid(at);
}

// Without everything up to and including the first ")".
QString AfterFirstBracket(const QString& m)
{
    const int at = m.indexOf(QLatin1Char(')'));
    return at < 0 ? m : m.mid(at + 1);
}

bool FavouriteMatches(const QString& m, const QString& n, const QString& country, const QString& area)
{
    for (int i = 0; i < kStationVariants; ++i) {
        const QString form = BuildNumberFilter(i, n, country, area);
        if (!form.isEmpty() && form == m)
            return true;
    }
    // The bracket and blank forms only for a favourite that holds the number
    // (or the number without its first digit) somewhere.
    const QString n2 = n.mid(1, 25);
    // An empty n2, from a number of one digit, must not count as held, since every text contains
    // the empty one.
    if (!m.contains(n) && (n2.isEmpty() || !m.contains(n2)))
        return false;
    // The steps build on each other: "+99 (2) 5551234" loses its country part, then its bracket,
    // and leaves "5551234". That matches the number "25551234" through n2, whatever country code
    // is set.
    QString changed = m;
    if (changed.contains(QLatin1Char('+'))) {
        changed = FromFirstBlank(changed).trimmed();
        if (changed == n || changed == n2)
            return true;
    }
    if (changed.contains(QLatin1Char('('))) {
        const QString local = AfterFirstBracket(changed).trimmed();
        if (local == n || local == n2)
            return true;
    }
    return false;
}

// a..z alike in either case, every other character as it is.
bool SameNameIgnoringCase(const QString& a, const QString& b)
{
    // Equal length is required first, as the loop indexes both texts by the size of a.
    if (a.size() != b.size())
        return false;
    auto fold = [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

void TraceForm(const QString& text)
{
    if (!text.isEmpty() && TraceActive())
        AddTrace(text);
}

std::vector<TFavourite> Favourites()
{
    return gPhoneWindowServices ? gPhoneWindowServices->FavouriteContacts() : std::vector<TFavourite>{};
}

} // namespace

bool DP_GetSearchPrevValue(const QString& number, QString& name)
{
    const auto it = gNameCache.constFind(number);
    // On a miss name is left untouched, so the caller's text survives.
    if (it == gNameCache.constEnd())
        return false;
    name = it.value();
    return true;
}

void AddNameCacheEntry(const QString& number, const QString& name)
{
    // The first answer for a number is the one a walk of the list would find.
    if (!gNameCache.contains(number))
        gNameCache.insert(number, name);
}

QString BuildNumberFilter(int variant, QString number, const QString& countryCode, const QString& areaCode)
{
    // Text that starts with "CO" names an outside line and not a number, so it gets no form.
    if (number.isEmpty() || number.startsWith(QLatin1String("CO")))
        return QString();
    number = CutDiallingPrefix(number);
    const QString& c = countryCode;
    const QString& a = areaCode;
    auto rest = [&](int lead) { return number.mid(lead, 50); };
    QString form;
    // Variants 4 to 9 guess an area code of one to three digits from the number's own start. With
    // country "99" and number "025551234", variant 5 gives "+99 (02) 5551234".
    switch (variant) {
    case 0:
        form = number;
        break;
    case 1:
        form = "+" + c + " " + number;
        break;
    case 2:
        form = "(" + a + ") " + number;
        break;
    case 3:
        form = "+" + c + " (" + a + ") " + number;
        break;
    case 4:
        form = "+" + c + " (" + number.left(1) + ") " + rest(1);
        break;
    case 5:
        form = "+" + c + " (" + number.left(2) + ") " + rest(2);
        break;
    case 6:
        form = "+" + c + " (" + number.left(3) + ") " + rest(3);
        break;
    case 7:
        form = "(" + number.left(1) + ") " + rest(1);
        break;
    case 8:
        form = "(" + number.left(2) + ") " + rest(2);
        break;
    case 9:
        form = "(" + number.left(3) + ") " + rest(3);
        break;
    case 10:
        form = number.mid(1, 25);
        break;
    default:
        break;
    }
    TraceForm(form);
    return form;
}

TDialDigitsForm BuildPhonebookForm(int variant, QString number, const QString& countryCode,
                                   const QString& areaCode)
{
    TDialDigitsForm form;
    if (number.isEmpty() || number.startsWith(QLatin1String("CO")))
        return form;
    number = CutDiallingPrefix(number);
    // The number without its first digit serves stored numbers that leave out a leading 0: with
    // country "99", "05551234" gives "995551234" in variant 5.
    const QString n2 = number.mid(1, 25);
    const QString& c = countryCode;
    const QString& a = areaCode;
    switch (variant) {
    case 0:
        form.Digits = number;
        break;
    case 1:
        form.Digits = c + number;
        break;
    case 2:
        form.Digits = a + number;
        break;
    case 3:
        form.Digits = c + a + number;
        break;
    case 4:
        form.Digits = n2;
        break;
    case 5:
        form.Digits = c + n2;
        break;
    case 6:
        form.Digits = a + n2;
        break;
    case 7:
        form.Digits = c + a + n2;
        break;
    case 8:
        // Variants 8 and 9 match on the end and are emptied below five digits. For "12345" variant
        // 8 stays, as 5 + 1 reaches 6, while variant 9 with "2345" is dropped.
        form.Digits = number;
        form.EndsWith = true;
        break;
    case 9:
        form.Digits = n2;
        form.EndsWith = true;
        break;
    default:
        break;
    }
    // A match on the end needs enough digits to mean anything.
    if (form.EndsWith && form.Digits.size() + 1 < kMinEndsWithBase)
        form = {};
    if (!form.Digits.isEmpty())
        TraceForm((form.EndsWith ? QStringLiteral("ends with ") : QStringLiteral("equals ")) + form.Digits);
    return form;
}

bool LookupCallerName(QString& name, const QString& number, bool exactOnly)
{
    QString cached;
    // The cache is asked before any setting, favourite or phonebook is read, so a hit costs one
    // search in gNameCache.
    if (DP_GetSearchPrevValue(number, cached)) {
        if (TraceActive())
            AddTrace(QString::fromUtf8("있어서 검색안함."));
        name = cached;
        return true;
    }
    if (TraceActive())
        AddTrace(QString::fromUtf8("없어서 검색함."));
    const QString country = ReadSetting(QLatin1String(ipkts::MYCOUNTRYCODE));
    const QString area = ReadSetting(QLatin1String(ipkts::MYAREACODE));
    if (number.isEmpty()) {
        name = GetText(QStringLiteral("com_unknown"));
        return false;
    }
    // The own number is answered before the favourites and is not put into the cache.
    if (number == gMyNumber) {
        name = GetText(QStringLiteral("com_myself"));
        return true;
    }
    for (const TFavourite& f : Favourites()) {
        if (f.Number.isEmpty())
            continue;
        // Favourites are tried in list order and the first match wins, even if a later one matches
        // more closely. They also come before the phonebook.
        const bool match = exactOnly ? f.Number == number : FavouriteMatches(f.Number, number, country, area);
        if (match) {
            name = f.Name;
            AddNameCacheEntry(number, name);
            return true;
        }
    }
    if (gContactsServices) {
        // While the phonebook's numbers are being rewritten it answers
        // nothing that could be cached.
        if (gContactsServices->IsStandardFormatEnabled() && gContactsServices->IsFormatRunning())
            return false;
        std::vector<TDialDigitsForm> forms;
        if (exactOnly) {
            // The exact search uses only the plain number, without its dialling prefix, so the
            // country and area codes are not needed.
            forms.push_back(BuildPhonebookForm(0, number, QString(), QString()));
        } else {
            for (int i = 0; i < kPhonebookVariants; ++i)
                forms.push_back(BuildPhonebookForm(i, number, country, area));
        }
        // Variants that gave no digits are removed, and if none is left the phonebook is not
        // asked.
        std::erase_if(forms, [](const TDialDigitsForm& f) { return f.Digits.isEmpty(); });
        QString found;
        if (!forms.empty() && gContactsServices->LookupPhonebookName(forms, found)) {
            name = found;
            AddNameCacheEntry(number, name);
            return true;
        }
    }
    // A miss is remembered too, with the text for an unknown caller, so the same number does not
    // start another search. The name argument itself stays as the caller passed it.
    AddNameCacheEntry(number, GetText(QStringLiteral("com_unknown")));
    return false;
}

bool LookupNumberByName(const QString& name, QString& number)
{
    if (name.isEmpty())
        return false;
    // Favourites come before the phonebook here as well, and the whole name must match, with only
    // A to Z compared without regard to case.
    for (const TFavourite& f : Favourites())
        if (SameNameIgnoringCase(f.Name, name)) {
            number = f.Number;
            return true;
        }
    return gContactsServices && gContactsServices->LookupNumberByName(name, number);
}

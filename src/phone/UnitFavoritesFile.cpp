#include "phone/UnitFavoritesFile.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <utility>

namespace {

const QString kPrefix = QStringLiteral("LCDLIST");
const QString kNameKey = QStringLiteral("NAME");
const QString kPhoneKey = QStringLiteral("PHONE");

// The places of the file's favourite sections, in ascending order.
std::vector<int> FavoritePlaces(const QString& path)
{
    std::vector<int> places;
    for (const QString& s : vplat::IniReadSections(path))
        if (const int place = FavoriteSectionPlace(s))
            places.push_back(place);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

} // namespace

QString FavoriteSectionName(int place)
{
    return kPrefix + QString::number(place);
}

int FavoriteSectionPlace(const QString& section)
{
    if (!section.startsWith(kPrefix, Qt::CaseInsensitive))
        return 0;
    const QString digits = section.mid(kPrefix.size());
    // Decimal without leading zeros, as the writer names them.
    if (digits.isEmpty() || digits.size() > 9 || digits.at(0) == QLatin1Char('0'))
        return 0;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return digits.toInt();
}

std::vector<TFavourite> ReadFavoritesFile(const QString& path)
{
    std::vector<TFavourite> favourites;
    for (const int place : FavoritePlaces(path)) {
        const QString section = FavoriteSectionName(place);
        TFavourite f;
        f.Name = vplat::IniReadString(path, section, kNameKey, QString());
        f.Number = vplat::IniReadString(path, section, kPhoneKey, QString());
        if (!f.Name.isEmpty())
            favourites.push_back(std::move(f));
    }
    return favourites;
}

bool WriteFavoritesFile(const QString& path, const std::vector<TFavourite>& favourites)
{
    bool ok = true;
    // The new list first, then the places past its end are blanked: a
    // write stopped midway never leaves the file without the new favourites
    // it has written so far.
    int place = 0;
    for (const TFavourite& f : favourites)
        ok = vplat::IniWriteStrings(path, FavoriteSectionName(++place),
                                    {{kNameKey, f.Name}, {kPhoneKey, f.Number}})
            && ok;
    for (const int old : FavoritePlaces(path))
        if (old > place)
            ok = vplat::IniWriteStrings(path, FavoriteSectionName(old),
                                        {{kNameKey, QString()}, {kPhoneKey, QString()}})
                && ok;
    return ok;
}

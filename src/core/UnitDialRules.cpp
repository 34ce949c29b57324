/*
 * Splits a number into country, area and rest by its '+', blanks, parentheses and dashes, then
 * rebuilds it as the settings ask. The two entry points parse separately: ComposeDialString puts
 * access and international codes in front and leaves punctuation in the rest, while
 * ApplyDialingRules adds no such codes and ends with a filter down to dialable characters.
 * CountFieldSeparators lets the first one recognise an address by its three separators.
 */
#include "core/UnitDialRules.h"

#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"

namespace {

// Leading and trailing blanks and control characters off.
QString Trim(const QString& s)
{
    int b = 0;
    int e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

QString WithoutParentheses(QString s)
{
    s.remove(QLatin1Char('('));
    s.remove(QLatin1Char(')'));
    return s;
}

// 1-based position of c in s, 0 when absent (the positions the rules count).
int Pos(QChar c, const QString& s)
{
    return int(s.indexOf(c)) + 1;
}

QString Setting(const char* key)
{
    return ReadSetting(QLatin1String(key));
}

} // namespace

QString ComposeDialString(const QString& number, const QString& outsideLineText, bool outsideLine)
{
    QString n = Trim(number);
    QString orig = n;
    const QString o = Trim(outsideLineText);
    const QString co = Setting(ipkts::COACCESSCODE);
    const QString pbxCode = Setting(ipkts::PBXACCESSCODE);
    const QString myCountry = Setting(ipkts::MYCOUNTRYCODE);
    const QString myArea = Setting(ipkts::MYAREACODE);
    const QString intl = Setting(ipkts::INTERNATIONALCODE);
    const QString ipCo = Setting(ipkts::IPCOACCESSCODE);
    const bool areaAlways = Setting(ipkts::DIALAREACODE) == QLatin1String("YES");
    const QString sureCo = QStringLiteral("SURE_CO");

    QString r;
    bool force = false;
    bool prefixed = false;
    // A CO line text, or an outside line without any text, needs only the CO access code: the
    // number is not taken apart and keeps its dashes.
    if ((!o.isEmpty() && o != sureCo) || (o.isEmpty() && outsideLine)) {
        r = co + n;
    } else {
        force = o == sureCo;
        QString country;
        QString area;
        if (n.startsWith(QLatin1Char('+'))) {
            // Positions are taken before the '+' goes.
            int q = Pos(QLatin1Char(' '), n);
            if (q == 0)
                q = Pos(QLatin1Char('('), n);
            n.remove(0, 1);
            if (q > 0) {
                // For "+82 (31) 123-4567" q is 4, which gives country 82 and leaves "(31)
                // 123-4567". In "+82(31)123-4567" the '(' falls into the cut because the '+' has
                // gone, hence the stripping.
                country = WithoutParentheses(Trim(n.left(q - 1)));
                n.remove(0, q - 1);
            }
        }
        // The first blank, else the first ')', else the first '-' ends the area code. A dash alone
        // is enough: "123-4567" becomes area 123 and rest "4567".
        int s = Pos(QLatin1Char(' '), n);
        if (s == 0)
            s = Pos(QLatin1Char(')'), n);
        if (s == 0)
            s = Pos(QLatin1Char('-'), n);
        if (s > 0) {
            area = Trim(n.left(s - 1));
            n.remove(0, s);
            if (area.startsWith(QLatin1Char('('))) {
                area.remove(0, 1);
                const int close = int(area.indexOf(QLatin1Char(')')));
                if (close >= 0)
                    area.remove(close, 1);
            }
            area = WithoutParentheses(area);
        }
        country = Trim(country);
        area = Trim(area);
        n = Trim(n);
        const bool foreign = !country.isEmpty() && country != myCountry;
        // A country or an area earns both access codes; a bare "1234" stays as it is, like a
        // station number.
        if (!country.isEmpty() || !area.isEmpty()) {
            r = co + pbxCode;
            prefixed = true;
        }
        if (foreign)
            r += intl + country;
        // A foreign number keeps its area code even when it equals the user's own.
        if (area != myArea || areaAlways || foreign)
            r += area;
        r += n;
        // SURE_CO puts the access codes before a number without country or area; the prefixed test
        // keeps them from being added twice.
        if (force && !prefixed)
            r = co + pbxCode + orig;
    }
    // An address number goes over the IP trunk, whatever was built above.
    if (CountFieldSeparators(orig, QStringLiteral(".")) == 3
        || CountFieldSeparators(orig, QStringLiteral("*")) == 3) {
        if (!orig.endsWith(QLatin1Char('#')))
            orig += QLatin1Char('#');
        r = ipCo + orig;
    }
    return r;
}

QString ApplyDialingRules(const QString& number)
{
    if (number.isEmpty())
        return QString();
    QString n = Trim(number);
    const QString myCountry = Setting(ipkts::MYCOUNTRYCODE);
    const QString myArea = Setting(ipkts::MYAREACODE);
    const bool areaAlways = Setting(ipkts::DIALAREACODE) == QLatin1String("YES");
    QString country;
    QString area;
    if (n.startsWith(QLatin1Char('+'))) {
        const int b = Pos(QLatin1Char(' '), n);
        if (b > 0) {
            country = Trim(n.mid(1, b - 1));
            n = Trim(n.mid(b - 1, 25));
        } else if (const int p = Pos(QLatin1Char('('), n); p > 0) {
            // The cut ends before the '(' so that the area step below still finds it.
            country = Trim(n.mid(1, p - 2));
            n = Trim(n.mid(p - 1, 25));
        }
    }
    if (n.startsWith(QLatin1Char('('))) {
        if (const int c = Pos(QLatin1Char(')'), n); c > 0) {
            area = Trim(n.mid(1, c - 2));
            n = Trim(n.mid(c, 25));
        }
    }
    // With own country 82 and area 31, "+82 (31) 123-4567" ends as 1234567, or as 311234567 when
    // DIALAREACODE is YES.
    if (country.isEmpty() || country == myCountry) {
        if (!area.isEmpty() && !(area == myArea && !areaAlways))
            n = area + n;
    } else {
        n = country + area + n;
    }
    QString out;
    for (QChar c : n) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*')
            || c == QLatin1Char('#'))
            out += c;
        else if (c == QLatin1Char('.'))
            out += QLatin1Char('*');
        else if (c == QLatin1Char('='))
            out += Setting(ipkts::PREFIXDIALNUMBER);
    }
    return out;
}

int CountFieldSeparators(const QString& text, const QString& separators)
{
    if (text.isEmpty() || separators.contains(text[0]))
        return 0;
    int count = 0;
    bool inSeparator = false;
    for (int i = 1; i < text.size(); ++i) {
        if (separators.contains(text[i])) {
            // A separator at the very end voids the count: "1.2.3.4." gives 0, not 3.
            if (i == text.size() - 1)
                count = 0;
            inSeparator = true;
        } else {
            if (inSeparator)
                ++count;
            inSeparator = false;
        }
    }
    return count;
}

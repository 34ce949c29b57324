// Numbers as the user stores or sees them (+82 (31) 123-4567, a station
// number, a number from an outside line, an IPv4 address) turned into what
// the PBX must receive. Each call reads its settings ("COACCESSCODE",
// "PBXACCESSCODE", "MYCOUNTRYCODE", "MYAREACODE", "DIALAREACODE",
// "INTERNATIONALCODE", "IPCOACCESSCODE", "PREFIXDIALNUMBER") anew; nothing
// is kept between calls, so the key worker and the UI thread may call at
// the same time.
#pragma once
#include <QString>

// The string the key worker walks: access codes, international prefix and
// area code in front where the number needs them; an address number
// becomes IPCOACCESSCODE + the address + "#". outsideLineText: a CO line
// text, "SURE_CO" or empty.
QString ComposeDialString(const QString& number, const QString& outsideLineText, bool outsideLine);
// A stored standard number as the bare digits the station dials ('.' as
// '*', '=' as PREFIXDIALNUMBER, every other character dropped); empty for
// an empty number.
QString ApplyDialingRules(const QString& number);
// Separator runs of text (characters of separators) that are followed by a
// field; 0 for a text that begins or ends with a separator.
int CountFieldSeparators(const QString& text, const QString& separators);

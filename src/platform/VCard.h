// vCard files: one or many cards a file, read in versions 2.1, 3.0 and 4.0
// and written as 3.0 in UTF-8, the version Linux address books (Evolution,
// khard, vdirsyncer's stores, Python's vobject) all read and write.
//
// Reading
//   - Lines end in CRLF or LF; a line starting with a blank or a tab
//     continues the one before (folding). A byte-order mark is skipped,
//     UTF-16 files are converted. Text is UTF-8; bytes that are not (old
//     2.1 files without CHARSET) read as Windows-1252.
//   - 2.1: nameless parameters ("TEL;WORK;FAX:") become TYPE, ENCODING or
//     VALUE by their value; quoted-printable values (with their soft line
//     breaks, "=" at the end of a line) and CHARSET values are decoded;
//     BASE64 becomes ENCODING=b. 4.0: quoted parameter values and their ^
//     escapes. Every parameter name reads in upper case.
//   - Each property keeps its group ("item1."), its parameters and its
//     value as text in the 3.0 escaping (\\ \, \; \n); Text() and
//     Components() undo it. Binary values keep their Base64 text.
//   - Refused with an error and a trace line: a file above kVCardMaxFileSize,
//     text outside BEGIN:VCARD ... END:VCARD other than blank lines, a card
//     without its END, a card inside a card, a line without a name and a
//     colon. A file with no card at all (empty, or only blank lines) holds
//     none and is no error.
//
// Writing: CRLF, lines folded at 75 bytes without splitting a UTF-8
// sequence, VERSION:3.0, then the properties in order; FN and N are added
// when a card lacks them (3.0 requires both). Parameters that only
// described the old encoding (CHARSET, quoted-printable) are dropped; 4.0
// data: URIs of pictures and sounds become ENCODING=b with a TYPE.
//
// Plain values; no function throws; safe from any thread on distinct objects.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vplat {

constexpr qint64 kVCardMaxFileSize = qint64(256) << 20;

struct VCardParam {
    QString name;  // upper case
    QString value; // unquoted, as written ("work,voice" stays one value)
};

struct VCardProperty {
    QString group; // without the dot; empty when none
    QString name;  // upper case
    QList<VCardParam> params;
    QString value; // escaped as 3.0 escapes text

    // TYPE values in upper case, comma lists split; a PREF parameter counts
    // as the type PREF.
    QStringList Types() const;
    bool HasType(QStringView type) const;
    QString Param(QStringView name) const; // first value; empty when none
    void RemoveParam(QStringView name);

    QString Text() const;           // the value unescaped
    QStringList Components() const; // split at unescaped ";", each unescaped
    void SetText(const QString& text);
    void SetComponents(const QStringList& parts);
};

struct VCard {
    QString version = QStringLiteral("3.0"); // as read
    QList<VCardProperty> properties;         // in file order, without BEGIN, END, VERSION

    int IndexOf(QStringView name, int from = 0) const; // -1 when none
    const VCardProperty* First(QStringView name) const;
    VCardProperty* First(QStringView name);
};

QString VCardEscape(const QString& text);
// The name an N property spells (prefix, given, additional, family,
// suffix), and the N components of a display name (family name = the last
// word), as address books derive one from the other.
QString VCardNameFromN(const VCardProperty& n);
QStringList VCardNFromName(const QString& name);
QString VCardUnescape(QStringView value);

// Parses every card of bytes into cards (replacing its content). False,
// with *error set and cards empty, when the file is refused.
bool ParseVCards(const QByteArray& bytes, QList<VCard>& cards, QString* error = nullptr);
QByteArray WriteVCards(const QList<VCard>& cards);

bool ReadVCardFile(const QString& path, QList<VCard>& cards, QString* error = nullptr);
// Writes by atomic replace (an existing file keeps its mode).
bool WriteVCardFile(const QString& path, const QList<VCard>& cards, QString* error = nullptr);

} // namespace vplat

// The contacts window's four tables: their files and field lists, the
// phonebook's dialable number columns with their dial-digit twins, and the
// contact record that travels between the phonebook, the contact editor and
// the writers.
//
// The field lists are part of the files' format: the importers and
// exporters, the caller-name lookup and the phonebook open check (the first
// field is IMG_PATH) rely on names, order, types and sizes. Header only (the
// dataset layer and Qt Core), so the dataset layer's own tests can use it.
#pragma once
#include "platform/Dataset.h"

#include <QString>
#include <array>

// The files below the program folder (gAppFolder + the name).
inline constexpr const char* kPhoneBookFile = "\\Database\\PhoneBook.cds";
inline constexpr const char* kCallLogFile = "\\Database\\CallLog.cds";
inline constexpr const char* kRecListFile = "\\Database\\RecList.cds";
inline constexpr const char* kSchDialFile = "\\Database\\SchDial.cds";

// The width of the phonebook's number and name fields.
inline constexpr int kNumberFieldWidth = 50;

inline vplat::FieldList PhoneBookFields()
{
    using namespace vplat;
    FieldList f = {StringField("IMG_PATH", 255),          StringField("NAME", 50),
                   StringField("MAIN_NUM", 50),           StringField("OFFICE", 50),
                   StringField("DEPARTMENT", 50),         StringField("OFFICE_TEL1", 50),
                   StringField("OFFICE_TEL2", 50),        StringField("OFFICE_FAX", 50),
                   StringField("EMAIL_ADDR", 255),        StringField("OFFICE_ADDR", 255),
                   StringField("HOME_TEL", 50),           StringField("CELLUAR", 50),
                   StringField("HOME_ADDR", 255),         MemoField("MEMO"),
                   IntegerField("RELATED_WND"),           StringField("HIDDEN_MAIN_NUM", 50),
                   StringField("HIDDEN_OFFICE_TEL1", 50), StringField("HIDDEN_OFFICE_TEL2", 50),
                   StringField("HIDDEN_HOME_TEL", 50),    StringField("HIDDEN_CELLUAR", 50)};
    for (int i = 1; i <= 6; ++i)
        f.push_back(StringField("RESERVE" + QString::number(i), 50));
    return f;
}

inline vplat::FieldList CallLogFields()
{
    using namespace vplat;
    return {StringField("CALL_TYPE", 50),    DateTimeField("DATE_TIME"),  StringField("NAME", 50),
            StringField("PHONE_NUMBER", 50), StringField("DURATION", 50), StringField("COLINE", 50)};
}

inline vplat::FieldList RecListFields()
{
    using namespace vplat;
    return {StringField("WHO", 50),   DateTimeField("DATE_TIME"),      StringField("CALLEE_EXT", 50),
            StringField("NAME", 50),  StringField("PHONE_NUMBER", 50), StringField("FILE_NAME", 50),
            StringField("PATH", 255), StringField("COLINE", 50)};
}

inline vplat::FieldList SchDialFields()
{
    using namespace vplat;
    return {DateTimeField("DATE_TIME"), StringField("NAME", 50), StringField("PHONE_NUMBER", 50),
            StringField("COMPANY", 50), StringField("STATUS", 50)};
}

// The five dialable numbers, always considered in this order, and the
// column beside each that holds its dial digits. OFFICE_FAX is never
// dialled and has no twin.
inline constexpr std::array<const char*, 5> kNumberFields
    = {"MAIN_NUM", "OFFICE_TEL1", "OFFICE_TEL2", "HOME_TEL", "CELLUAR"};
inline constexpr std::array<const char*, 5> kHiddenNumberFields
    = {"HIDDEN_MAIN_NUM", "HIDDEN_OFFICE_TEL1", "HIDDEN_OFFICE_TEL2", "HIDDEN_HOME_TEL", "HIDDEN_CELLUAR"};

// One contact as it travels between the phonebook, the editor and the
// writers: the row it came from (none for a new contact) and the fourteen
// texts. Copied by value.
struct DETAIL_INFO {
    vplat::Bookmark Bookmark = vplat::kNoBookmark;
    QString IMG_PATH;
    QString NAME;
    QString MAIN_NUM;
    QString OFFICE;
    QString DEPARTMENT;
    QString OFFICE_TEL1;
    QString OFFICE_TEL2;
    QString OFFICE_FAX;
    QString OFFICE_ADDR;
    QString EMAIL_ADDR;
    QString HOME_TEL;
    QString CELLUAR;
    QString HOME_ADDR;
    QString MEMO;
};

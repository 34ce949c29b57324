// The field lists of the contacts window's four tables, as tests and the
// dataset benchmark use them.
#pragma once
#include "platform/Dataset.h"

#include <ostream>

// Test failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace vtest {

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

} // namespace vtest

// The four inbox tables: their files below the program folder and their
// field lists. The field lists are part of the files' format (a file keeps
// its own columns and is opened only with exactly these). Header only.
#pragma once
#include "platform/Dataset.h"

inline constexpr const char* kMsgSMSFile = "\\Database\\MsgSMS.cds";
inline constexpr const char* kMsgMissCallFile = "\\Database\\MsgMissCall.cds";
inline constexpr const char* kMsgVMFile = "\\Database\\MsgVM.cds";
inline constexpr const char* kMsgFixedSMSFile = "\\Database\\MsgFixedSMS.cds";

// The width of the name and number columns: longer PBX texts are cut.
inline constexpr int kMsgTextWidth = 50;

// NEW_READ values.
inline constexpr const char* kMsgNew = "new";
inline constexpr const char* kMsgRead = "read";
inline constexpr const char* kMsgMine = "mine";
inline constexpr const char* kMsgOther = "other";

// Received station SMS and received fixed-line SMS share their columns.
inline vplat::FieldList MsgSMSFields()
{
    using namespace vplat;
    return {StringField("NEW_READ", 10), DateTimeField("DATE_TIME"), StringField("NAME", kMsgTextWidth),
            StringField("NUMBER", kMsgTextWidth), MemoField("CONTENT")};
}

inline vplat::FieldList MsgFixedSMSFields()
{
    return MsgSMSFields();
}

inline vplat::FieldList MsgMissCallFields()
{
    using namespace vplat;
    return {StringField("NEW_READ", 10), DateTimeField("DATE_TIME"), StringField("NAME", kMsgTextWidth),
            StringField("NUMBER", kMsgTextWidth), StringField("COLINE", 50)};
}

inline vplat::FieldList MsgVMFields()
{
    using namespace vplat;
    return {StringField("NEW_READ", 10),        DateTimeField("DATE_TIME"),
            StringField("NAME", kMsgTextWidth), StringField("NUMBER", kMsgTextWidth),
            StringField("FILENAME", 50),        StringField("PATH", 255)};
}

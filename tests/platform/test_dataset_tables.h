// The contacts window's four tables as the dataset tests and the dataset
// benchmark use them: the program's own field lists.
#pragma once
#include "contacts/ContactTables.h"
#include "platform/Dataset.h"

#include <ostream>

// Test failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

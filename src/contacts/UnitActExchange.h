// The phonebook to and from an ACT! contact database, kept here as one
// vCard file of many cards (an empty file holds none); each phonebook
// column maps to a contact field id of platform/VCardBook.h. The e-mail
// record of a contact is its card's first EMAIL. The file is rewritten by
// rename at the end of an export, every card's other properties kept.
#pragma once
#include "contacts/UnitImportExport.h"

std::unique_ptr<TExchangeRun> MakeActImportRun(vplat::Dataset* phonebook, const QString& file,
                                               const QString& lastImportPath);
std::unique_ptr<TExchangeRun> MakeActExportRun(const vplat::Dataset* phonebook, const QString& file);

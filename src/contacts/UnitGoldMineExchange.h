// The phonebook to and from a GoldMine contact database: two dBase tables
// in one folder, the contact table the user chooses and the support table
// "ContSupp.dbf" (found in any letter case) that holds each contact's
// e-mail row (ACCOUNTNO, RECTYPE "P", CONTACT "E-mail Address",
// CONTSUPREF the address). No GoldMine program is involved.
#pragma once
#include "contacts/UnitImportExport.h"

// The support table beside the contact table, or empty when it is missing.
QString GoldMineSupportTable(const QString& contactTable);

std::unique_ptr<TExchangeRun> MakeGoldMineImportRun(vplat::Dataset* phonebook, const QString& file,
                                                    const QString& lastImportPath);
std::unique_ptr<TExchangeRun> MakeGoldMineExportRun(const vplat::Dataset* phonebook, const QString& file);

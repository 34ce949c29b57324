// The favourites file "\Database\LcdShort.qfv": an ini file with one
// section per favourite, "LCDLIST" followed by its place in the list (1,
// 2, ... in decimal), each with the keys "NAME" and "PHONE". A section whose
// NAME is empty holds no favourite: the writer blanks the sections it no
// longer uses instead of deleting them.
//
// Every favourite section is read, in the order of its number, whatever
// gaps the numbering has (a file edited by hand, or one whose writer
// stopped midway, loses nothing); sections of other names are left alone.
//
// Threads: UI thread (the ini layer locks the file for each write).
#pragma once
#include <QString>
#include <vector>

#include "core/Services.h"

// The section name of a place in the list (1-based).
QString FavoriteSectionName(int place);
// The place of a favourite section name ("LCDLIST7" gives 7; letter case
// does not matter); 0 for any other name.
int FavoriteSectionPlace(const QString& section);

// The favourites of the file in the order of their section numbers, those
// with an empty name left out. A missing file has none.
std::vector<TFavourite> ReadFavoritesFile(const QString& path);
// Writes the favourites as places 1 .. n and blanks every other favourite
// section of the file. False when a write failed.
bool WriteFavoritesFile(const QString& path, const std::vector<TFavourite>& favourites);

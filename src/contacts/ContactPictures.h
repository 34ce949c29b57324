// The contacts windows' own pictures: the glyphs of their picture buttons
// (drawn in the ink the button's look gives, like the skin's own glyphs),
// the default contact picture, and the loader of a contact's picture file.
#pragma once
#include <QImage>
#include <QPixmap>
#include <QString>

#include "ui/SkinPictures.h"

namespace contacts {

skin::GlyphPainter NewGlyph();      // a plus sign
skin::GlyphPainter EditGlyph();     // a pencil
skin::GlyphPainter DeleteGlyph();   // a bin
skin::GlyphPainter MailGlyph();     // an envelope
skin::GlyphPainter CallGlyph();     // a handset
skin::GlyphPainter MaximizeGlyph(); // a window frame
skin::GlyphPainter RestoreGlyph();  // two window frames

// A head and shoulders on the panel colour, for a contact without a picture.
QPixmap DefaultContactPicture(int size);

// The largest picture file read, and the most pixels one may decode to.
inline constexpr qint64 kMaxPictureFileBytes = 10 * 1024 * 1024;
inline constexpr qint64 kMaxPicturePixels = 4096LL * 4096LL;

// Reads a picture file through Qt's image readers (JPEG through the JPEG
// reader, which uses libjpeg). Only a regular file of at most
// kMaxPictureFileBytes is read: a FIFO, a device or a folder is refused
// without blocking. A picture whose size the reader cannot tell before
// decoding, or that would decode to more than kMaxPicturePixels, is refused
// too. False (image null) on any refusal or failure; why goes to the trace.
bool LoadContactPicture(const QString& path, QImage& image);

} // namespace contacts

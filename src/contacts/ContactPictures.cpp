/*
 * Draws small line glyphs and a placeholder portrait with QPainter, and loads picture files under
 * limits on bytes and pixels. Each glyph function returns a callback without state of its own,
 * which works out its shape from the rectangle and ink colour given at paint time. Loading has two
 * stages: the bytes are read into memory from a checked regular file, then the picture's
 * dimensions are tested before it is decoded. A failed load leaves the caller's image null.
 */
#include "contacts/ContactPictures.h"

#include "core/Udebug.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace contacts {

namespace {

// The stroke is 12 percent of s but at least 1.4 wide, so small glyphs stay visible: s = 10 gives
// 1.4, s = 20 gives 2.4.
QPen GlyphPen(const QColor& ink, qreal s)
{
    return QPen(ink, qMax<qreal>(1.4, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The glyph's square in the middle of r, side s.
QRectF GlyphBox(const QRectF& r, qreal scale)
{
    // The shorter side decides, so the glyph keeps its shape in an oblong button: 30 by 20 at
    // scale 0.5 gives a centred 10 by 10 square.
    const qreal s = qMin(r.width(), r.height()) * scale;
    return QRectF(r.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
}

} // namespace

skin::GlyphPainter NewGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.5);
        // The pen is sized for a box half as large again, which makes the plus heavier: a 10 wide
        // box gets a 1.8 stroke instead of 1.4.
        p.setPen(GlyphPen(ink, b.width() * 1.5));
        p.drawLine(QPointF(b.center().x(), b.top()), QPointF(b.center().x(), b.bottom()));
        p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
    };
}

skin::GlyphPainter EditGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const qreal s = qMin(r.width(), r.height()) * 0.62;
        // A pencil lying from the lower left to the upper right: body,
        // ferrule line and a filled point.
        p.save();
        // From here the pencil is laid out along the x axis around the centre of r. As y grows
        // downwards, -45 degrees lifts its right end. The save and restore around this keep the
        // caller's transform unchanged.
        p.translate(r.center());
        p.rotate(-45);
        const qreal w = s * 0.3;
        // The body spans -0.28 s to 0.44 s and the point reaches -0.54 s, so the whole pencil is
        // 0.98 s long and lies nearly centred on the origin.
        const QRectF body(-s * 0.28, -w / 2, s * 0.72, w);
        p.setPen(GlyphPen(ink, s));
        p.setBrush(Qt::NoBrush);
        p.drawRect(body);
        p.drawLine(QPointF(body.right() - s * 0.14, body.top()),
                   QPointF(body.right() - s * 0.14, body.bottom()));
        QPolygonF point;
        point << QPointF(body.left(), body.top()) << QPointF(body.left() - s * 0.26, 0)
              << QPointF(body.left(), body.bottom());
        p.setBrush(ink);
        p.drawPolygon(point);
        p.restore();
    };
}

skin::GlyphPainter DeleteGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.6);
        const qreal s = b.width();
        p.setPen(GlyphPen(ink, s));
        p.setBrush(Qt::NoBrush);
        // Lid with its handle, then the can with two ribs.
        p.drawLine(QPointF(b.left(), b.top() + s * 0.18), QPointF(b.right(), b.top() + s * 0.18));
        p.drawLine(QPointF(b.left() + s * 0.38, b.top()), QPointF(b.right() - s * 0.38, b.top()));
        // The can takes the middle 72 percent of the width and ends at the bottom of the box; its
        // ribs stand at one and two thirds of its width.
        const QRectF can(b.left() + s * 0.14, b.top() + s * 0.3, s * 0.72, s * 0.7);
        p.drawRoundedRect(can, s * 0.06, s * 0.06);
        p.drawLine(QPointF(can.left() + can.width() / 3, can.top() + s * 0.14),
                   QPointF(can.left() + can.width() / 3, can.bottom() - s * 0.14));
        p.drawLine(QPointF(can.right() - can.width() / 3, can.top() + s * 0.14),
                   QPointF(can.right() - can.width() / 3, can.bottom() - s * 0.14));
    };
}

skin::GlyphPainter MailGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.62);
        const qreal s = b.width();
        const QRectF env(b.left(), b.top() + s * 0.16, s, s * 0.68);
        p.setPen(GlyphPen(ink, s));
        p.setBrush(Qt::NoBrush);
        p.drawRect(env);
        QPolygonF flap;
        // The flap is an open line dipping to 58 percent of the envelope's height; the rectangle
        // already supplies its top edge.
        flap << env.topLeft() << QPointF(env.center().x(), env.top() + env.height() * 0.58) << env.topRight();
        p.drawPolyline(flap);
    };
}

skin::GlyphPainter CallGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.64);
        const qreal s = b.width();
        // A handset: two ear pieces joined by a curved grip.
        QPainterPath path;
        path.moveTo(b.left() + s * 0.05, b.top() + s * 0.28);
        // Both ends of the grip lie inside the ear pieces drawn below, so no gap shows at the
        // joins.
        path.quadTo(b.left() + s * 0.05, b.bottom() - s * 0.05, b.right() - s * 0.28, b.bottom() - s * 0.05);
        p.setPen(QPen(ink, qMax<qreal>(2.0, s * 0.2), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // Without a pen the ear pieces are filled at their exact size; the thick grip pen would
        // swell them.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(b.left(), b.top(), s * 0.3, s * 0.34), s * 0.08, s * 0.08);
        p.drawRoundedRect(QRectF(b.right() - s * 0.34, b.bottom() - s * 0.3, s * 0.34, s * 0.3), s * 0.08,
                          s * 0.08);
    };
}

skin::GlyphPainter MaximizeGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.42);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(b);
        // A second line just under the top edge thickens it into a window's title bar.
        p.drawLine(b.topLeft() + QPointF(0, 1.5), b.topRight() + QPointF(0, 1.5));
    };
}

skin::GlyphPainter RestoreGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF b = GlyphBox(r, 0.44);
        // The two windows are shifted against each other by 30 percent of the box: a 10 wide box
        // gives two 7 by 7 squares, 3 apart each way.
        const qreal d = b.width() * 0.3;
        const QRectF back(b.left() + d, b.top(), b.width() - d, b.height() - d);
        const QRectF front(b.left(), b.top() + d, b.width() - d, b.height() - d);
        p.setPen(QPen(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        // Only the part of the back window that the front one does not cover is traced. Nothing is
        // filled to hide the rest, so the button's background shows through both.
        p.drawPolyline(QPolygonF() << QPointF(back.left(), front.top()) << back.topLeft() << back.topRight()
                                   << back.bottomRight() << QPointF(front.right(), back.bottom()));
        p.drawRect(front);
    };
}

QPixmap DefaultContactPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(skin::kPanelBack);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skin::kInkMuted);
    const qreal s = size;
    p.drawEllipse(QRectF(s * 0.32, s * 0.14, s * 0.36, s * 0.38));
    QPainterPath shoulders;
    shoulders.moveTo(s * 0.1, s);
    // The curve peaks at about 0.69 s, below the head's lower edge at 0.52 s, which leaves a gap
    // for the neck.
    shoulders.cubicTo(s * 0.1, s * 0.58, s * 0.9, s * 0.58, s * 0.9, s);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setPen(QPen(skin::kFrameLine, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 wide pen on the outermost pixels, so the frame stays
    // sharp under antialiasing and is not cut off at the edge.
    p.drawRect(QRectF(0.5, 0.5, s - 1, s - 1));
    return pm;
}

namespace {

// The file's bytes when it is a regular file of at most max bytes. Opened
// without blocking, and checked on the opened file itself, so a FIFO put
// in its place after a look at the name cannot hang the caller.
bool ReadRegularFile(const QString& path, qint64 max, QByteArray& bytes, QString& why)
{
    const QByteArray name = path.toLocal8Bit();
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = QStringLiteral("cannot open: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        why = QStringLiteral("not a regular file");
        ok = false;
    } else if (ok && st.st_size > max) {
        why = QStringLiteral("larger than %1 bytes").arg(max);
        ok = false;
    }
    if (ok) {
        // The length is fixed here, after the check against max, so a file that grows during the
        // read cannot exceed the limit.
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        // read may deliver less than asked for, so it is repeated from where it stopped. An
        // interrupted call is retried; end of file or another error ends the loop with the bytes
        // so far.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // A file that shrank while it was read is read as far as it went.
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool LoadContactPicture(const QString& path, QImage& image)
{
    // Cleared first, so that no early return leaves an earlier picture in place. An empty path
    // returns false without a trace line.
    image = QImage();
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    QString why;
    if (!ReadRegularFile(path, kMaxPictureFileBytes, bytes, why)) {
        AddTrace("Contact picture " + path + ": " + why);
        return false;
    }
    // QBuffer reads from bytes without taking it over, so bytes must outlive both buffer and
    // reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // Checked before decoding, because a small compressed file can declare a huge picture. The
    // product is taken in 64 bits: 70000 by 70000 would overflow an int. A format that cannot tell
    // its size beforehand is refused too.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels) {
        AddTrace("Contact picture " + path + ": no picture of a size that can be read");
        return false;
    }
    if (!reader.read(&image)) {
        AddTrace("Contact picture " + path + ": " + reader.errorString());
        // Drops whatever a failed decode may have left, so false goes with a null image.
        image = QImage();
        return false;
    }
    return true;
}

} // namespace contacts

// Checks on windows rendered to pictures: known pixels of the skin must
// show the palette's colours, so that a broken look (a lost title bar, a
// frame line gone, a button without its face) fails a test and not only an
// eye. Header only: the window tests of every layer include it.
#pragma once
#include <QDir>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/TestEnv.h"
#include "ui/SkinPalette.h"

namespace skinprobe {

inline QString Describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The pixel at p is want, each channel within tolerance (smoothed edges
// may round by a step).
inline ::testing::AssertionResult Is(const QImage& img, QPoint p, const QColor& want, int tolerance = 0)
{
    if (!img.rect().contains(p))
        return ::testing::AssertionFailure() << "(" << p.x() << "," << p.y() << ") lies outside the picture";
    const QColor got = img.pixelColor(p);
    const bool ok = std::abs(got.red() - want.red()) <= tolerance
        && std::abs(got.green() - want.green()) <= tolerance
        && std::abs(got.blue() - want.blue()) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "(" << p.x() << "," << p.y() << ") is " << Describe(got).toStdString() << ", wanted "
        << Describe(want).toStdString();
}

// The pixel at p lies between a and b in every channel (a gradient's ends).
inline ::testing::AssertionResult Between(const QImage& img, QPoint p, const QColor& a, const QColor& b)
{
    if (!img.rect().contains(p))
        return ::testing::AssertionFailure() << "(" << p.x() << "," << p.y() << ") lies outside the picture";
    const QColor got = img.pixelColor(p);
    auto within = [](int v, int x, int y) { return v >= std::min(x, y) - 2 && v <= std::max(x, y) + 2; };
    if (within(got.red(), a.red(), b.red()) && within(got.green(), a.green(), b.green())
        && within(got.blue(), a.blue(), b.blue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "(" << p.x() << "," << p.y() << ") is " << Describe(got).toStdString() << ", not between "
        << Describe(a).toStdString() << " and " << Describe(b).toStdString();
}

// A skinned window's frame: the title bar's gradient above its title and
// its dark bottom line, the frame lines left, right and at the bottom.
// titleX: a column of the title bar with nothing on it.
inline void ExpectSkinFrame(const QImage& img, int titleX)
{
    const int w = img.width();
    const int h = img.height();
    EXPECT_TRUE(Between(img, {titleX, 2}, skin::kTitleTop, skin::kTitleBottom)) << "title bar";
    EXPECT_TRUE(Is(img, {titleX, skin::kTitleBarHeight - 1}, skin::kTitleLine)) << "title bar line";
    EXPECT_TRUE(Is(img, {0, h / 2}, skin::kFrameLine)) << "left frame line";
    EXPECT_TRUE(Is(img, {w - 1, h / 2}, skin::kFrameLine)) << "right frame line";
    EXPECT_TRUE(Is(img, {w / 2, h - 1}, skin::kFrameLine)) << "bottom frame line";
}

// A captioned skinned button at r (in the picture) in look: its face's top
// edge, and its face beside the caption between the gradient's ends.
inline void ExpectButtonFace(const QImage& img, const QRect& r, int look)
{
    const skin::Face& f = skin::FaceOf(look);
    const int top = r.top() + skin::kSliceInset;
    const int bottom = r.bottom() - skin::kSliceInset;
    EXPECT_TRUE(Is(img, {r.center().x(), top}, f.Edge, 2)) << "button edge";
    EXPECT_TRUE(Between(img, {r.left() + 7, bottom - 2}, f.Top, f.Bottom)) << "button face";
}

// Saves a render into the build tree's renders folder; returns its path.
inline QString SaveRender(const QImage& img, const QString& name)
{
    const QString dir = vtest::BuildDir() + QStringLiteral("/renders");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(img.save(path)) << path.toStdString();
    return path;
}

} // namespace skinprobe

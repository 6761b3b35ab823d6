// The style icons that load their sizes on use draw exactly what the style's own icons draw, at
// every size, mode and state a widget asks for.
#include "kit/QRStyleIconEngine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Case {
    QStyle::StandardPixmap picture;
    QSize size;
    QIcon::Mode mode;
    QIcon::State state;
};

TEST(QRStyleIconEngineTest, DrawsWhatTheStyleIconDraws)
{
    const Case cases[] = {
        {QStyle::SP_MediaPlay, {16, 16}, QIcon::Normal, QIcon::Off},
        {QStyle::SP_MediaPlay, {32, 32}, QIcon::Disabled, QIcon::Off},
        {QStyle::SP_DirOpenIcon, {24, 24}, QIcon::Active, QIcon::On},
        {QStyle::SP_ArrowDown, {20, 14}, QIcon::Normal, QIcon::Off},
        {QStyle::SP_TitleBarNormalButton, {48, 48}, QIcon::Selected, QIcon::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.picture) << " at " << c.size.width() << "x" << c.size.height());
        const QIcon style = QApplication::style()->standardIcon(c.picture);
        const QIcon lazy = QRStyleIconEngine::icon(c.picture);
        EXPECT_FALSE(lazy.isNull());
        EXPECT_EQ(lazy.actualSize(c.size, c.mode, c.state), style.actualSize(c.size, c.mode, c.state));
        EXPECT_EQ(lazy.availableSizes(c.mode, c.state), style.availableSizes(c.mode, c.state));
        const QImage expected = style.pixmap(c.size, c.mode, c.state).toImage();
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(lazy.pixmap(c.size, c.mode, c.state).toImage(), expected);
        // Asked twice, from what it kept.
        EXPECT_EQ(lazy.pixmap(c.size, c.mode, c.state).toImage(), expected);

        // Painted into a rectangle, as a button paints its icon.
        QImage painted(64, 64, QImage::Format_ARGB32_Premultiplied);
        QImage reference = painted;
        painted.fill(Qt::transparent);
        reference.fill(Qt::transparent);
        const QRect rect(3, 5, c.size.width(), c.size.height());
        {
            QPainter p(&painted);
            lazy.paint(&p, rect, Qt::AlignCenter, c.mode, c.state);
        }
        {
            QPainter p(&reference);
            style.paint(&p, rect, Qt::AlignCenter, c.mode, c.state);
        }
        EXPECT_EQ(painted, reference);
    }
}

} // namespace

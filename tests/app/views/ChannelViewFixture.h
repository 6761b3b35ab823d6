#pragma once
// What the channel view's tests share: a formatter style with a fixed font, display lines made
// by the real formatter, and a shown view of 600 x 300 pixels with time stamps in its gutter.
// Main thread only.
#include "FormatterTestStyle.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "views/QRChannelView.h"
#include "views/QRRulerView.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace ChannelViewTesting {

// The formatter style of the tests (FormatterTestStyle.h).
inline QRMessageFormatter::Style style()
{
    return testStyle();
}

// 2026-01-02 03:04:05 UTC and on.
constexpr qint64 Noon = 1767323045;

// A display line from nick saying text at Noon, with more marks.
inline AttributedText line(const QString& nick, const QString& text, AttributedText::Attributes more = {})
{
    static QRMessageFormatter formatter(style());
    more.insert(QRNickName, nick);
    if (!more.contains(QRDate))
        more.insert(QRDate, Noon);
    return formatter.attributedStringForMessage(text, more, 70, true);
}

} // namespace ChannelViewTesting

class ChannelViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences::sharedPreferences()->setTimeFormat(QStringLiteral("%H:%M"));
        view.setFont(ChannelViewTesting::style().font);
        view.resize(600, 300);
        view.show();
        view.gutterView()->setShowTimeStamp(true);
    }
    // Draws what is pending and answers the viewport's image.
    QImage draw()
    {
        view.flush();
        return view.viewport()->grab().toImage();
    }
    QString time() const { return view.gutterView()->timeString(ChannelViewTesting::Noon); }

    QRChannelView view;
};

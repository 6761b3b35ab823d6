#pragma once
// The message formatter's style of the tests that format lines by hand: DejaVu Sans Mono 10 (bold
// for bold), text in (1, 1, 1) on (250, 250, 250), and IRC colour i drawn in (100 + i, 0, 0), so
// that each colour a line takes tells which index it came from. Main thread only.
#include "QRMessageFormatter.h"

#include <QColor>
#include <QFont>

// The colour the test style draws IRC colour index in.
inline QColor ircColor(int index)
{
    return QColor(100 + index, 0, 0);
}

inline QRMessageFormatter::Style testStyle()
{
    QRMessageFormatter::Style style;
    style.font = QFont(QStringLiteral("DejaVu Sans Mono"), 10);
    style.boldFont = style.font;
    style.boldFont.setBold(true);
    style.standardColor = QColor(1, 1, 1);
    style.backgroundColor = QColor(250, 250, 250);
    for (int i = 0; i < 16; ++i)
        style.colors[std::size_t(i)] = ircColor(i);
    return style;
}

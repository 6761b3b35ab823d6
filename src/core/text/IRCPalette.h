#pragma once
// What the control-code decoder draws with: the sixteen IRC colours (index 0 white ... 15 light
// grey, as the user configured them) and the input-line font in its bold variant.

#include <QColor>
#include <QFont>
#include <array>

struct IRCPalette {
    std::array<QColor, 16> colors;
    QFont boldFont;

    // index is taken modulo 16, so no caller can read outside the table.
    const QColor& colorAtIndex(int index) const { return colors[std::size_t(index) & 15u]; }
};

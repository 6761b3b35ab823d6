// Fonts and colour tables.
#include "QuorPreferences.h"

#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace {

// What a nick may hold: letters, digits and the specials of the protocol's nick grammar.
const QString NickCharacters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789[]\\`_^{|}-");

// Room for UsualNickLength of the widest nick characters and a colon, in the wider of the two
// fonts (the user's own nick is drawn bold).
int measuredNickColumn(const QFont& plain, const QFont& bold)
{
    // Font metrics need a running QGuiApplication. Without one the result is 0, which is also a
    // valid cached value, and nickColumnWidth() then falls back to indentWidth() through its
    // maximum.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    qreal widest = 0;
    qreal colon = 0;
    // Both fonts feed the same two maxima, so the widest character may come from one font and the
    // colon from the other. The column then fits either style.
    for (const QFont* font : {&plain, &bold}) {
        const QFontMetricsF metrics(*font);
        for (const QChar c : NickCharacters)
            widest = std::max(widest, metrics.horizontalAdvance(c));
        colon = std::max(colon, metrics.horizontalAdvance(QLatin1Char(':')));
    }
    // Rounded up so the last fraction of a pixel is not cut off: with a widest character of 7.25
    // and a colon of 3.5, 9 * 7.25 + 3.5 = 68.75 becomes 69.
    return int(std::ceil(QuorPreferences::UsualNickLength * widest + colon));
}

} // namespace

QFont QuorPreferences::channelViewFont() const
{
    QMutexLocker lock(&m_mutex);
    return m_channelViewFont;
}

void QuorPreferences::setChannelViewFont(const QFont& font)
{
    {
        QMutexLocker lock(&m_mutex);
        m_channelViewFont = font;
        m_channelViewBoldFont = font;
        m_channelViewBoldFont.setBold(true);
        // Reset under the same lock that nickColumnWidth() holds while it measures and stores. A
        // width taken from the old font therefore cannot land after this reset and stick.
        m_fontNickColumn.store(-1, std::memory_order_relaxed);
    }
    // Every context re-applies its fonts on this.
    NotificationCenter::defaultCenter()->post(QStringLiteral("ChannelViewFontDidChange"), nullptr);
}

QFont QuorPreferences::channelViewBoldFont() const
{
    QMutexLocker lock(&m_mutex);
    return m_channelViewBoldFont;
}

int QuorPreferences::nickColumnWidth() const
{
    // The usual path takes no lock. Two threads may both see -1 and measure one after the other,
    // which costs time but gives the same width for the same fonts.
    int measured = m_fontNickColumn.load(std::memory_order_relaxed);
    if (measured < 0) {
        QMutexLocker lock(&m_mutex);
        measured = measuredNickColumn(m_channelViewFont, m_channelViewBoldFont);
        m_fontNickColumn.store(measured, std::memory_order_relaxed);
    }
    // The stored indent acts as a minimum: with 69 measured, an indent of 120 gives 120 and one of
    // 50 gives 69. It is read afresh on each call, so changing it needs no reset of the cached
    // width.
    return std::max(indentWidth(), measured);
}

QFont QuorPreferences::lineViewFont() const
{
    QMutexLocker lock(&m_mutex);
    return m_lineViewFont;
}

void QuorPreferences::setLineViewFont(const QFont& font)
{
    QMutexLocker lock(&m_mutex);
    m_lineViewFont = font;
}

namespace {

bool isCompleteTable(const QList<QColor>& colors, qsizetype size)
{
    if (colors.size() != size)
        return false;
    for (const QColor& color : colors) {
        if (!color.isValid())
            return false;
    }
    return true;
}

} // namespace

QList<QColor> QuorPreferences::systemColors() const
{
    QMutexLocker lock(&m_mutex);
    return m_systemColors;
}

// Callers index the tables by role and by IRC colour number: a short table would let them read
// past its end.
bool QuorPreferences::setSystemColors(const QList<QColor>& colors)
{
    if (!isCompleteTable(colors, defaultSystemColors().size()))
        return false;
    QMutexLocker lock(&m_mutex);
    m_systemColors = colors;
    return true;
}

QList<QColor> QuorPreferences::ircColors() const
{
    QMutexLocker lock(&m_mutex);
    return m_ircColors;
}

bool QuorPreferences::setIRCColors(const QList<QColor>& colors)
{
    if (!isCompleteTable(colors, defaultIRCColors().size()))
        return false;
    QMutexLocker lock(&m_mutex);
    m_ircColors = colors;
    return true;
}

QColor QuorPreferences::systemColor(int index) const
{
    QMutexLocker lock(&m_mutex);
    // Before a table has been filled the size is 0, so every index yields an invalid QColor
    // instead of reading out of range.
    return index >= 0 && index < m_systemColors.size() ? m_systemColors.at(index) : QColor();
}

QColor QuorPreferences::colorAtIndex(int index) const
{
    QMutexLocker lock(&m_mutex);
    return index >= 0 && index < m_ircColors.size() ? m_ircColors.at(index) : QColor();
}

int QuorPreferences::indexForIRCColor(const QColor& color) const
{
    if (!color.isValid())
        return -1;
    // Compared as 16-bit RGBA, because QColor's own equality also compares the colour model: the
    // same red given as HSV would otherwise not match. Alpha counts too.
    const QRgba64 wanted = color.rgba64();
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_ircColors.size(); ++i) {
        if (m_ircColors.at(i).rgba64() == wanted)
            return int(i);
    }
    return -1;
}

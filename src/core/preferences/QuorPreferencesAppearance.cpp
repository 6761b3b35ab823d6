// Fonts and colour tables.
#include "QuorPreferences.h"

#include "NotificationCenter.h"

#include <QMutexLocker>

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
    }
    // Every context re-applies its fonts on this.
    NotificationCenter::defaultCenter()->post(QStringLiteral("ChannelViewFontDidChange"), nullptr);
}

QFont QuorPreferences::channelViewBoldFont() const
{
    QMutexLocker lock(&m_mutex);
    return m_channelViewBoldFont;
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
    const QRgba64 wanted = color.rgba64();
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_ircColors.size(); ++i) {
        if (m_ircColors.at(i).rgba64() == wanted)
            return int(i);
    }
    return -1;
}

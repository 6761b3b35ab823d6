/*
 * Turns what was typed or chosen into a list of MODE changes in the order they must be sent,
 * without sending them; an empty list means there is nothing to send.
 */
#include "QRChannelModeEdits.h"

namespace QRChannelModeEdits {

QString cleaned(const QString& typed)
{
    QString text = typed;
    // Removed before trimming because NUL is no blank: in a key followed by a space and a NUL,
    // trimming first would leave the space.
    text.removeIf([](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
    return text.trimmed();
}

std::optional<QString> sendableWord(const QString& typed)
{
    const QString word = cleaned(typed);
    if (word.isEmpty())
        return std::nullopt;
    for (QChar c : word) {
        if (c.isSpace())
            return std::nullopt;
    }
    return word;
}

QList<Mode> keyChange(bool switchOn, const QString& typed, const QString& channelKey, QString* error)
{
    if (!switchOn) {
        if (channelKey.isEmpty())
            return {};
        return {{QStringLiteral("-k"), channelKey}};
    }
    // Checked before any step is built, so a key that cannot be sent does not cost the channel its
    // old one.
    const std::optional<QString> key = sendableWord(typed);
    if (!key) {
        if (error)
            *error = QStringLiteral("A channel key cannot be empty or hold blanks.");
        return {};
    }
    if (*key == channelKey)
        return {};
    // A server keeps a key until it is taken off: a new key replaces the old one in two steps.
    QList<Mode> modes;
    if (!channelKey.isEmpty())
        modes.append({QStringLiteral("-k"), channelKey});
    // Going from key old to key new gives -k old, then +k new.
    modes.append({QStringLiteral("+k"), *key});
    return modes;
}

QList<Mode> limitChange(int limit, int current)
{
    // Zero and below both mean no limit. From a current 25, a limit of 0 gives -l and 30 gives +l
    // 30.
    if (limit == current || (limit <= 0 && current <= 0))
        return {};
    if (limit <= 0)
        return {{QStringLiteral("-l"), QString()}};
    return {{QStringLiteral("+l"), QString::number(limit)}};
}

} // namespace QRChannelModeEdits

#pragma once
// What an edit of the channel modes sheet sends: the MODE a key, limit or mask edit makes,
// checked so that nothing typed becomes a second IRC line or a half-applied change. Any thread.

#include <QString>
#include <QList>
#include <optional>

namespace QRChannelModeEdits {

struct Mode {
    QString modes;    // "+k", "-l" ...
    QString argument; // may be empty
    bool operator==(const Mode&) const = default;
};

// The text with CR, LF and NUL removed and the blanks at its ends trimmed.
QString cleaned(const QString& typed);
// A key or a mask as it may be sent: cleaned, not empty and without a blank inside.
std::optional<QString> sendableWord(const QString& typed);

// What ending an edit of the key sends. switchOn: the key switch; typed: the key field;
// channelKey: the key the channel has now (empty when it has none). Nothing when the channel
// already is as asked; error is set when the typed key cannot be sent.
QList<Mode> keyChange(bool switchOn, const QString& typed, const QString& channelKey, QString* error);
// What a new users limit sends: "+l" with a limit above 0, "-l" for 0 when the channel has a
// limit, nothing when unchanged.
QList<Mode> limitChange(int limit, int current);

} // namespace QRChannelModeEdits

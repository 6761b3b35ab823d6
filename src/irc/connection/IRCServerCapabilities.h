#pragma once
// The capabilities one server announced in its 005 (ISUPPORT) replies: a table from key to value,
// starting with defaults that suit an RFC 1459 server. Later replies overwrite earlier values and
// nothing is ever removed, so a reconnect keeps what the last server said. Besides the announced
// keys the table holds "ModeFlags" and "ModePrefixes", the two halves of PREFIX: member mode
// letters and, position for position, the characters that show them in NAMES replies.
//
// The connection's thread writes while replies are parsed; the channel model and scripts read from
// other threads. Every access takes the table's lock, and readers get copies, so a reader never
// sees half of a reply applied (ModeFlags and ModePrefixes always come from the same PREFIX). A
// change is made on a table of its own and then put in place: a copy handed out shares the
// table's data, and a change made in that data would race with a reader still using it (the
// container decides whether to copy first from a reference count it reads without ordering).

#include "IRCTokens.h"

#include <QChar>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringView>

class IRCServerCapabilities {
public:
    IRCServerCapabilities();
    IRCServerCapabilities(const IRCServerCapabilities&) = delete;
    IRCServerCapabilities& operator=(const IRCServerCapabilities&) = delete;

    // The table a connection starts with.
    static QMap<QString, QString> defaults();

    // Applies one 005 reply: every token from index 3 on (the closing text included, which
    // matches no key) that begins with a known key stores its value under that key.
    void processRPLISUPPORT(const IRCTokens& tokens);
    // Splits a PREFIX value such as "(ov)@+" into ModeFlags and ModePrefixes; a malformed value
    // (parts missing, or letters and characters not equally many) leaves both as they were.
    void parseModeFlagsAndPrefixes(QStringView value);

    // The value stored under key, "" when there is none.
    QString value(const QString& key) const;
    // A copy of the whole table.
    QMap<QString, QString> isupport() const;
    // With a null letter: whether the key is present. Otherwise whether its value holds letter.
    bool isupportContainsFlag(QChar letter, const QString& key) const;
    // Whether c is one of the member prefix characters (ModePrefixes).
    bool isSupportedModePrefix(QChar c) const;

private:
    static void storePrefix(QMap<QString, QString>& table, QStringView value);

    mutable QMutex m_mutex;
    QMap<QString, QString> m_table;
};

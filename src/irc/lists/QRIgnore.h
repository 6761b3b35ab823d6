#pragma once
// One entry of an ignore list: a nick or wildcard mask ("*!*@*.example"), the kinds of traffic
// to ignore from it and the kinds never to ignore (an override that wins over the first).
//
// A plain value: lists hand out copies, so a reader on a connection thread never sees an entry
// that an editor on another thread is changing. Every entry made (or read back from a stored
// list) gets a new process-wide serial number; a C++ copy keeps it, since it stands for the same
// entry, while copy() makes a new entry with the same contents.

#include <QString>
#include <QVariant>

class QRIgnore {
public:
    // Ignore type bits.
    enum Type : int {
        Msgs = 0x1,
        Public = 0x2,
        Walls = 0x4,
        Wallops = 0x8,
        Invites = 0x10,
        Notices = 0x20,
        Notes = 0x40,
        Ctcps = 0x80,
        Crap = 0x100,
        All = 0x1FF,
        None = -1,
    };

    QRIgnore();
    QRIgnore(const QString& nick, int types, int dontTypes);

    // A new entry (new serial number) with the same nick and bits.
    QRIgnore copy() const;

    // The mask an entry for text needs to match senders, which the engine compares as
    // nick!user@host: a plain nick stands for nick!*@*, a user@host for *!user@host; a text with
    // a "!" is a mask already, and an empty text stays empty.
    static QString senderMask(const QString& text);

    int uniqueID() const { return m_uniqueID; }
    // The serial number as a value, for table models that bind to it.
    QVariant aUniqueID() const { return m_uniqueID; }

    QString nick() const { return m_nick; }
    // A null or empty nick is refused and the old one kept.
    void setNick(const QString& nick);

    int types() const { return m_types; }
    void setTypes(int types) { m_types = types; }
    void addType(int type) { m_types |= type; }
    void removeType(int type) { m_types &= ~type; }

    int dontTypes() const { return m_dontTypes; }
    void setDontTypes(int types) { m_dontTypes = types; }
    void addDontType(int type) { m_dontTypes |= type; }
    void removeDontType(int type) { m_dontTypes &= ~type; }

    // True when every bit of types is set in the ignore bits (dont bits).
    bool userIgnoreTypes(int types) const { return (m_types & types) == types; }
    bool userDontIgnoreTypes(int types) const { return (m_dontTypes & types) == types; }

    // The stored form: {"Nick": string, "Type": integer, "Dont": integer}.
    QVariantMap propertyList() const;
    // An entry read from its stored form; an invalid entry (uniqueID() 0) when the value is not a
    // dictionary with a non-empty "Nick" text and integer "Type" and "Dont" (absent bits read 0).
    static QRIgnore fromPropertyList(const QVariant& value);
    bool isValid() const { return m_uniqueID != 0; }

private:
    struct Invalid {};
    explicit QRIgnore(Invalid) {}

    int m_uniqueID = 0;
    QString m_nick;
    int m_types = 0;
    int m_dontTypes = 0;
};

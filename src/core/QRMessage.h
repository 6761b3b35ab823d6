#pragma once
// One display line: the text, who it is from, what kind of line it is and when it was made.
// Producers on any thread make a record and post it to the main thread with the notification
// QRMessageNeedDisplay, whose object is the target context and whose payload is the record as
// std::shared_ptr<const QRMessage>; the display formats and appends it. Records never change
// after creation, so they cross threads freely.

#include "QRTextAttributes.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// The notification that carries a display line to the main thread.
inline const QString QRMessageNeedDisplay = QStringLiteral("MessageNeedDisplay");

// The userInfo keys QROwnMessage, QRHighlightMessageAction and QRHighlightMessageActionMarkAsUnRead
// are the text attribute keys of the same names.

class QRMessage {
public:
    // The kinds of line. Codes outside 0-16 are kept as given and shown like Info.
    enum Type : qint32 {
        Info = 0,      // informational line of no particular kind
        Standard = 1,  // a message in a channel, received or sent
        Private = 2,   // private message to or from a nick
        Notice = 3,    // notice, also wallops
        Notify = 4,    // a watched nick came or went
        Server = 5,    // ping/pong notes, message of the day, server map, ison replies
        Kick = 6,
        Mode = 7,      // channel or user mode change
        CTCP = 8,      // CTCP or DCC message
        Action = 9,    // CTCP ACTION of a user
        Join = 10,
        Leave = 11,    // part
        Nick = 12,     // nick change
        Quit = 13,
        Client = 14,   // made by the client itself: its own notes and echoes of what it sent
        DCCChat = 15,  // DCC chat text
        Topic = 16,    // topic, who set it and when, topic changes
    };

    // What the engine knew of the sender in the line's channel when it received the line: the
    // display shows that standing instead of looking the sender up again when it shows the line
    // (later, after any mode change, part or quit that came meanwhile). Unknown for lines made
    // elsewhere: the display looks the sender up.
    enum class Sender : quint8 { Unknown, Stranger, Member };
    // SenderStatus{} is Unknown.
    struct SenderStatus {
        Sender standing;
        quint8 modes; // the member's status bits (IRCUser's modes) when a Member
    };

    // The record made now (the system clock, whole seconds since 1970).
    static std::shared_ptr<const QRMessage> make(const QString& message, const QString& from,
                                                 Type type, const QVariantMap& userInfo = {},
                                                 SenderStatus sender = {});
    // The record with a given creation time (seconds since 1970), for tests and replays.
    static std::shared_ptr<const QRMessage> makeAt(qint64 date, const QString& message,
                                                   QString from, Type type,
                                                   const QVariantMap& userInfo = {},
                                                   SenderStatus sender = {});

    QRMessage(qint64 date, const QString& message, QString from, Type type,
              const QVariantMap& userInfo = {}, SenderStatus sender = {});

    // Posts text as the program's own line (Client) that belongs to no context: the display puts
    // it in the window the user is looking at. Any thread; never waits.
    static void postClientLine(const QString& text);

    qint32 type() const { return m_type; }
    // The type the display goes by: codes outside the known range count as Info.
    Type displayType() const;
    const QString& message() const { return m_msg; } // never null; "" when made without text
    const QString& from() const { return m_from; }   // null when the line has no sender
    // Seconds since 1970. 64 bits, so the record outlives January 2038.
    qint64 date() const { return m_date; }
    const QVariantMap& userInfo() const { return m_userInfo; } // empty when none was given
    bool isOwnMessage() const; // userInfo QROwnMessage is "1" (or true)
    SenderStatus sender() const { return m_sender; }

    // Asks the processor for the blocks the record lets go of when it goes (the headers of its
    // texts and of its dictionary): the thread that made a record frees it a batch later, when
    // the sender's nick, shared with the channel's member, has long left the cache.
    friend void prefetchHeld(const QRMessage& message)
    {
        __builtin_prefetch(const_cast<QString&>(message.m_from).data_ptr().d_ptr(), 1);
        __builtin_prefetch(const_cast<QString&>(message.m_msg).data_ptr().d_ptr(), 1);
    }

private:
    qint32 m_type;
    SenderStatus m_sender;
    QString m_msg;
    QString m_from;
    qint64 m_date;
    QVariantMap m_userInfo;
};

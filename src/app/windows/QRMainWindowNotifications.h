#pragma once
// What the main window shows of what the engine announces: joins, parts and closes in the outline
// and the view, topics, members, connections coming up and going, their errors and questions
// (window-modal dialogs over the main window), nick and query renames, DCC chats and changed
// preferences. Main thread only.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

class IRCChannel;
class QRContext;
struct Notification;
struct QRMainWindowParts;

class QRMainWindowNotifications final : public QObject {
public:
    // Observes the notification centre until it goes.
    explicit QRMainWindowNotifications(QRMainWindowParts& parts);
    ~QRMainWindowNotifications() override;

private:
    void observe(const QString& name, void (QRMainWindowNotifications::*handler)(const Notification&));
    void usersDidChange(const Notification& n);
    void topicDidChange(const Notification& n);
    void channelDidJoin(const Notification& n);
    // Whether a channel just joined is shown in place of what the window shows.
    bool comesForward(const IRCChannel& channel, const QVariantMap& join) const;
    void channelDidRemove(const Notification& n);
    void connectionDidReceiveError(const Notification& n);
    void connectionDidClose(const Notification& n);
    void connectionWillEstablishing(const Notification& n);
    void connectionDidEstablished(const Notification& n);
    void connectionDidRegistered(const Notification& n);
    void connectionSocketError(const Notification& n);
    void yourNickDidChange(const Notification& n);
    void queryDidRename(const Notification& n);
    // A DCC chat listens or contacts its peer (its row appears and is shown) or its thread ended
    // (its row goes).
    void dccConnectionDidEstablished(const Notification& n);
    void dccConnectionDidClose(const Notification& n);
    // After the outline row at row went (or the current context with it): reloads the outline and
    // shows what remains, or the current context again.
    void reloadAfterRemoval(bool wasCurrent, int row);

    QRMainWindowParts& m_parts;
    // Joins delivered since the event loop last came round: the last one's context is shown once
    // they were all taken (m_joinedWaiting: one came after the first, which was shown at once).
    bool m_joinsArriving = false;
    bool m_joinedWaiting = false;
    QPointer<QRContext> m_joinedToShow;
    // The views chosen when the burst's first join was shown: one chosen after it stays chosen.
    quint64 m_joinBurstChoice = 0;
    // The connections shown at their first attempt: a reconnection does not take the view again.
    QSet<QString> m_connectionsShown;
};

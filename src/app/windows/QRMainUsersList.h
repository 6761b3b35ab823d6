#pragma once
// The users table of the main window's current channel: sorted by the column the user chose last,
// as wide as its nicks until the user moves its divider, changed member by member once a turn of
// the event loop; its selection is the channel's selected users, a right click fires
// "OnUsersListPopup" and a nick's tip shows its user. Main thread only.

#include <QObject>
#include <QStringList>

class QPoint;
struct Notification;
struct QRMainWindowParts;

class QRMainUsersList final : public QObject {
public:
    explicit QRMainUsersList(QRMainWindowParts& parts);

    // Connects the widgets made since.
    void connectWidgets();
    void reload();
    // Members of a channel were added or changed (UserDidAdded, UsersDidChange).
    void usersDidChange(const Notification& n);
    // Shows the user tip for nick of the current channel by the mouse (nothing for a nick the
    // channel does not hold).
    void showUserTip(const QString& nick);

private:
    // The users list as wide as its nicks (of nicks given, only those can widen it), within the
    // split's bounds, until the user moves its divider.
    void fit(const QStringList& nicks = {});
    // Fits the users list to the members changed since the event loop last came round: a burst
    // of joins, parts, nick and mode changes measures the header once a turn, not once a member.
    void fitChangedUsers();
    void headerClicked(int column);
    void selectionDidChange();
    void contextMenu();

    QRMainWindowParts& m_parts;
    // The nicks of the shown channel's members changed since the event loop last came round, to
    // fit the users list to; a reload (as another context is shown) fits it to every member and
    // drops them.
    QStringList m_nicksToFit;
};

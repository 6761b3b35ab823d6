#pragma once
// The two rows of mode discs every window with a channel shows (the main window's channel bar and
// a channel's separate window), in one place: the discs each row holds, the modes they show, and
// what a click on one does. A flag disc sends the MODE of its letter ("-" when it was lit, "+"
// otherwise); the key and limit discs ask for the value first; the user's discs send the user's
// own modes on the own nick, and the away disc marks the connection away (with the preferences'
// default away message) or back. Text goes to the server only through the connection's send
// layer. Main thread only.

#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class IRCChannel;
class QWidget;
class IRCConnection;
class QRModeView;

namespace QRModeDiscs {

// The channel row: the lock (its encryption), then t, n, s, i, p, m, the key and the limit.
enum ChannelDisc { LockDisc = 0, TopicDisc, NoOutsideDisc, SecretDisc, InviteDisc, PrivateDisc, ModeratedDisc,
                   KeyDisc, LimitDisc };
// The user row: away, invisible, wallops, server notices, operator.
enum UserDisc { AwayDisc = 0, InvisibleDisc, WallopsDisc, NoticesDisc, OperatorDisc };

// Puts a question (its label and the text offered) and calls answered with the text the user
// accepts; does nothing while the window asks another.
using Ask = std::function<void(const QString& label, const QString& offered,
                               std::function<void(const QString& answer)> answered)>;
// Shows a line of the client's own where the user clicked (a disc that cannot act says why).
using Say = std::function<void(const QString& text)>;

// The lock disc's image: open while the channel's text is not encrypted, closed while it is.
QPixmap lockImage(bool locked);
// Fills an empty view with the channel row, or with the user row and its tool tip.
void addChannelDiscs(QRModeView* view);
void addUserDiscs(QRModeView* view);

// The row lit from channel's modes (each read under the channel's lock); dark and disabled for
// no channel.
void showChannelModes(QRModeView* view, const IRCChannel* channel);
// The row lit from connection's own modes and its away state; dark and disabled for none.
void showUserModes(QRModeView* view, const IRCConnection* connection);

// The mode a click on the discs t to m sends ("+t", "-n", ...); nothing for the other discs.
std::optional<QString> channelModeChange(int index, bool discWasOn);
// The user's own mode a click on the discs invisible to operator sends ("+i", ...).
std::optional<QString> userModeChange(int index, bool discWasOn);

// A click on disc index of channel's row (a query or an index off the row: nothing). The lock
// opens the channel modes sheet over window on its encryption tab; without a registered
// connection any other disc says so and sends nothing. The key is asked offering the channel's key and sent trimmed ("-k" when the disc was
// lit); the limit is asked offering the current one and must be a whole number above 0.
void channelDiscClicked(QWidget* window, IRCChannel* channel, int index, bool discWasOn, const Ask& ask,
                        const Say& say);
// A click on disc index of the user row for connection (null or an index off the row: nothing;
// not registered: says so).
void userDiscClicked(IRCConnection* connection, int index, bool discWasOn, const Say& say);

} // namespace QRModeDiscs

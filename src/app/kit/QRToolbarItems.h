#pragma once
// The items the main window's toolbar can hold: their identifiers, labels, tool tips and image
// names, which identifiers the user may put in the toolbar and which it shows until the user
// changes it. Plain data; any thread.

#include <QIcon>
#include <QString>
#include <QStringList>
#include <optional>

struct QRToolbarItemSpec {
    QString identifier;
    QString label;
    QString toolTip; // empty: none
    QString image;   // a name of QRToolbarItems::image(); empty: none
};

namespace QRToolbarItems {

inline const QString Connection = QStringLiteral("Connection");
inline const QString Drawer = QStringLiteral("Drawer");
inline const QString ScriptCenter = QStringLiteral("ScriptCenter");
inline const QString ChannelAttributes = QStringLiteral("ChannelAttributes");
inline const QString ShowHideChannels = QStringLiteral("ShowHideChannels");
inline const QString Leave = QStringLiteral("Leave");
inline const QString Join = QStringLiteral("Join");
inline const QString Print = QStringLiteral("Print");
inline const QString Preferences = QStringLiteral("Preferences");
inline const QString AudioChat = QStringLiteral("AudioChat");
inline const QString DuplicateChannel = QStringLiteral("DuplicateChannel");

// In the order the customisation dialog offers them.
QStringList allowedItemIdentifiers();
// The toolbar of a user who never changed it.
QStringList defaultItemIdentifiers();
// The item of an allowed identifier; nullopt for any other.
std::optional<QRToolbarItemSpec> itemSpec(const QString& identifier);
// The picture of an item image name ("OnConnectionImage", "ShowDrawerImage", ...): the desktop
// theme's icon when there is one, else a picture of the widget style.
QIcon image(const QString& name);

} // namespace QRToolbarItems

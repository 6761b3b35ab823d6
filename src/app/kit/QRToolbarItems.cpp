/*
 * Holds the toolbar's data as fixed lists and two lookup tables, each table built on the first
 * call that needs it and kept for the run. A spec carries only the name of its picture, so
 * itemSpec makes no icons; image() turns such a name into one. The identifiers tie the parts
 * together: one added to allowedItemIdentifiers needs an entry in itemSpec, and the image name
 * given there needs an entry in image().
 */
#include "QRToolbarItems.h"
#include "QRStyleIconEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QStyle>

namespace QRToolbarItems {

namespace {

// Free functions have no class to supply a translation context, so it is named here. Text without
// a translation comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("QRToolbarItems", text);
}

} // namespace

QStringList allowedItemIdentifiers()
{
    return {Connection, Drawer, ScriptCenter, Preferences, ChannelAttributes, ShowHideChannels,
            DuplicateChannel, Print, Leave, AudioChat, Join};
}

QStringList defaultItemIdentifiers()
{
    // Eight of the eleven allowed items, in the same order; Preferences, ChannelAttributes and
    // Print have to be added by the user.
    return {Connection, Drawer, ScriptCenter, ShowHideChannels, DuplicateChannel, Leave, AudioChat, Join};
}

std::optional<QRToolbarItemSpec> itemSpec(const QString& identifier)
{
    // The labels are translated once, while this table is built, so a translator must be installed
    // before the first call to have an effect on them.
    static const QHash<QString, QRToolbarItemSpec> items = [] {
        const QList<QRToolbarItemSpec> list{
            {Connection, tr("Connect"), tr("Manual connection"), QStringLiteral("OffConnectionImage")},
            {Drawer, tr("Favorites"), tr("Show/Hide favorites"), QStringLiteral("ShowDrawerImage")},
            {ScriptCenter, tr("Script Center"), tr("Customize popups, alias, notify, ignore, etc."),
             QStringLiteral("ScriptCenterImage")},
            {ChannelAttributes, tr("Channel modes"), tr("Show and modify channel modes"),
             QStringLiteral("ChannelAttributesImage")},
            {ShowHideChannels, tr("Hide channels"), tr("Show or hide channels list"),
             QStringLiteral("ShowHideChannelsImage")},
            {Leave, tr("Leave channel"), tr("Leave selected channel or query"), QStringLiteral("LeaveChannelImage")},
            {Join, tr("Join the channel"), tr("Enter the channel name to join or select it from menu"), QString()},
            {Print, tr("Print"), tr("Print the contents of current channel"), QStringLiteral("PrintImage")},
            {Preferences, tr("Preferences"), QString(), QStringLiteral("PreferencesImage")},
            {AudioChat, tr("Audio Chat"), tr("Audio Chat with the selected user"), QStringLiteral("AudioChat")},
            {DuplicateChannel, tr("Duplicate"), tr("Duplicate channel in a separate window"),
             QStringLiteral("DuplicateChannel2")},
        };
        QHash<QString, QRToolbarItemSpec> byIdentifier;
        // A second entry with the same identifier would replace the first.
        for (const QRToolbarItemSpec& item : list)
            byIdentifier.insert(item.identifier, item);
        return byIdentifier;
    }();
    const auto found = items.constFind(identifier);
    if (found == items.cend())
        return std::nullopt;
    return *found;
}

QIcon image(const QString& name)
{
    struct Picture {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    // itemSpec names only the Off and the Show picture; their On and Hide counterparts are reached
    // by name alone. The two drawer names share a theme icon and differ only in the style's
    // picture.
    static const QHash<QString, Picture> pictures{
        {QStringLiteral("OnConnectionImage"), {"network-offline", QStyle::SP_BrowserStop}},
        {QStringLiteral("OffConnectionImage"), {"network-transmit-receive", QStyle::SP_MediaPlay}},
        {QStringLiteral("ShowDrawerImage"), {"bookmark-new", QStyle::SP_DirOpenIcon}},
        {QStringLiteral("HideDrawerImage"), {"bookmark-new", QStyle::SP_DirClosedIcon}},
        {QStringLiteral("ScriptCenterImage"), {"accessories-text-editor", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("ChannelAttributesImage"), {"document-properties", QStyle::SP_FileDialogInfoView}},
        {QStringLiteral("ShowHideChannelsImage"), {"view-list-tree", QStyle::SP_FileDialogListView}},
        {QStringLiteral("LeaveChannelImage"), {"system-log-out", QStyle::SP_DialogCloseButton}},
        {QStringLiteral("PrintImage"), {"document-print", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("PreferencesImage"), {"preferences-system", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("AudioChat"), {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {QStringLiteral("DuplicateChannel2"), {"window-new", QStyle::SP_TitleBarNormalButton}},
    };
    const auto found = pictures.constFind(name);
    if (found == pictures.cend())
        return {};
    // The fallback is made even when the theme has the icon, which costs little because the engine
    // draws nothing until a size is asked for. "PrintImage" gives the theme's "document-print", or
    // SP_DialogSaveButton without it.
    return QIcon::fromTheme(QString::fromLatin1(found->theme), QRStyleIconEngine::icon(found->fallback));
}

} // namespace QRToolbarItems

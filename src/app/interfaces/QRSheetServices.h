#pragma once
// The sheets and windows the windows of this layer open: the connection sheets, the one-line
// question, the away sheet, the channel modes sheet, the channel list window, the DCC chat sheet
// and the DCC send panel. The sheets live in the layer above this one, which implements this interface and
// registers it at start-up. Main thread only.

#include "QRDCCSendOptions.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class IRCChannel;
class QDialog;
class QObject;
class QWidget;

// What the DCC send panel shows at first besides the nick and the connection: the block size (0:
// 8192), the boxes, and whether a file is taken only with a connection chosen.
struct QRDCCSendPreset {
    int bufferSize = 0;
    bool turbo = false;
    bool useSSL = false;
    bool connectionRequired = true;
};

class QRSheetServices {
public:
    virtual ~QRSheetServices() = default;

    // The quick connection sheet over parent: a one-off connection, not stored.
    virtual void manualConnection(QWidget* parent) = 0;
    // The connection profile sheet over parent for a new stored profile.
    virtual void addConnection(QWidget* parent) = 0;
    // The connection profile sheet over parent for the stored profile with that id (nothing
    // opens when there is none).
    virtual void modifyConnection(QWidget* parent, qlonglong profileID) = 0;

    // The one-line question as a window-modal sheet over parent, titled title and offering text.
    // answered runs with the text when the user accepts, unless receiver is gone by then. The
    // sheet deletes itself when closed; answers the open sheet.
    virtual QDialog* askText(QWidget* parent, const QString& title, const QString& text, QObject* receiver,
                             std::function<void(const QString& text)> answered) = 0;
    // The one-line question run as a modal window: the text when accepted, nothing when cancelled.
    virtual std::optional<QString> runTextQuestion(QWidget* parent, const QString& title, const QString& text) = 0;

    // What the away sheet gives back: the message as IRC text and its two switches.
    struct AwayAnswer {
        QString message;
        bool sendOnChannels = false;
        bool showAwayTime = false;
    };
    // The away sheet over parent; accepted runs when the user ends it with OK, unless receiver is
    // gone by then. The sheet deletes itself when closed; answers the open sheet.
    virtual QDialog* askAway(QWidget* parent, QObject* receiver, std::function<void(const AwayAnswer&)> accepted) = 0;

    // The channel modes sheet of channel (a joined channel, not a query) over parent, on that
    // tab; the sheet open for it comes forward.
    enum ChannelAttributesTab { ModesTab = 0, ListsTab = 1, EncryptionTab = 2 };
    virtual void channelAttributes(QWidget* parent, IRCChannel* channel, int tab) = 0;

    // The channel list window (one for the run) over parent, shown and brought forward.
    // addToFavourites opens the favourite channel sheet for a listed channel.
    virtual void channelList(QWidget* parent, std::function<void(const QString& channel)> addToFavourites) = 0;

    // The DCC chat sheet over parent (nick and connection preset when given: 0 is none). accepted
    // runs with the answers when the user accepts, unless receiver is gone by then; the
    // connection is named by its context id, which the caller resolves. Answers the open sheet.
    struct DCCChatAnswer {
        QString nick;
        int connectionID = 0;
        bool useSSL = false;
    };
    virtual QDialog* askDCCChat(QWidget* parent, const QString& nick, int connectionID, QObject* receiver,
                                std::function<void(const DCCChatAnswer&)> accepted)
    {
        (void)parent, (void)nick, (void)connectionID, (void)receiver, (void)accepted;
        return nullptr;
    }
    // The DCC send panel over parent: a file with the nick, the connection (0: the current one),
    // the block size and the switches. As askDCCChat.
    struct DCCSendAnswer : QRDCCSendOptions {
        bool openVisor = false;
    };
    using DCCSendPreset = QRDCCSendPreset;
    virtual QDialog* askDCCSend(QWidget* parent, const QString& nick, const QString& directory, int connectionID,
                                QObject* receiver, std::function<void(const DCCSendAnswer&)> accepted,
                                const DCCSendPreset& preset = {})
    {
        (void)parent, (void)nick, (void)directory, (void)connectionID, (void)receiver, (void)accepted, (void)preset;
        return nullptr;
    }
    // A file dialog over parent, titled title, opened in directory: save asks for a path to write
    // (folders may be made), else for one existing file. chosen runs with the path when the user
    // picks one, unless receiver is gone by then. A name filter ("Scripts (*.qrs)") lists only the
    // files it matches. Answers the open dialog.
    virtual QDialog* askFile(QWidget* parent, bool save, const QString& title, const QString& directory,
                             QObject* receiver, std::function<void(const QString& path)> chosen,
                             const QString& nameFilter = {})
    {
        (void)parent, (void)save, (void)title, (void)directory, (void)receiver, (void)chosen, (void)nameFilter;
        return nullptr;
    }

    // The registered implementation (QRServices); null while there is none.
    static QRSheetServices* shared();
};

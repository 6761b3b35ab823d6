#pragma once
// What the built-in commands ask of the layers above the script layer: the DCC chats (SAY and ME
// send over a chat), the DCC chat sheet and send panel (DCC.CHATPANEL, DCC.SENDPANEL), the main
// window's manual connection sheet (SERVER without a host) and the application's quit (QUIT -Q). The owner implements QRCommandServices and registers it once at
// start-up; tests register a fake. With nothing registered no context is a DCC chat, and the sheet
// and the quit answer that they are not available. Called from any thread that runs scripts, so
// implementations guard themselves and marshal window work to the main thread.
#include "QRDCCSendOptions.h"

#include <QString>
#include <functional>

class IRCConnection;
class QRContext;

class QRCommandServices {
public:
    virtual ~QRCommandServices() = default;

    // Whether context is a DCC chat, and whether that chat's link is up.
    virtual bool isDCCChat(const QRContext* context) const = 0;
    virtual bool isDCCChatConnected(const QRContext* context) const = 0;
    // Sends one line of text over the chat (the chat appends CR LF and echoes it); false when not
    // sent.
    virtual bool sendDCCChatMessage(QRContext* context, const QString& text) = 0;
    // Opens the main window's manual connection sheet.
    virtual void manualConnection() = 0;
    // Asks the application to quit (its whole shutdown, every connection closed).
    virtual void terminateApplication() = 0;

    // Opens the DCC chat sheet (the nick and the connection with that context id preset when
    // given) and, when the user accepts, runs code in the chosen connection's context with the
    // parameters [nick, "1" or "0" for SSL]. False when there is no sheet to open.
    virtual bool dccChatPanel(const QString& nick, int connectionID, const QString& code)
    {
        (void)nick, (void)connectionID, (void)code;
        return false;
    }
    // Opens the DCC send panel (nick, folder, connection preset when given) and, when the user
    // chooses a file, runs code in the chosen connection's context with the parameters [nick, file
    // path, file size, block size, turbo "1"/"0", SSL "1"/"0"]. False when there is no panel.
    virtual bool dccSendPanel(const QString& nick, const QString& directory, int connectionID, const QString& code)
    {
        (void)nick, (void)directory, (void)connectionID, (void)code;
        return false;
    }

    // The send panel of DCC.SEND without a file: preset with the nick, the connection with that
    // context id (0: the current one), the block size (0: the panel's own) and the switches.
    // When the user chooses a file, chosen runs on the main thread with the answers and the
    // connection they name, registered; a connection closed meanwhile is reported and chosen does
    // not run. Without connectionRequired no connection may be chosen (null then). False when
    // there is no panel.
    struct DCCSendChoice : QRDCCSendOptions {
        bool connectionRequired = true;
    };
    virtual bool chooseDCCSendFile(const DCCSendChoice& preset,
                                   std::function<void(const DCCSendChoice& choice, IRCConnection* connection)> chosen)
    {
        (void)preset, (void)chosen;
        return false;
    }
    // A file panel opened in directory: Open asks for an existing file, Save for a path to write
    // (folders may be made). chosen runs on the main thread with the path when the user picks one.
    // False when there is no panel.
    enum class FilePanel { Open, Save };
    virtual bool chooseFile(FilePanel kind, const QString& title, const QString& directory,
                            std::function<void(const QString& path)> chosen, const QString& nameFilter = {})
    {
        (void)kind, (void)title, (void)directory, (void)chosen, (void)nameFilter;
        return false;
    }

    // The registered services, or null. Register before scripts run; null clears.
    static QRCommandServices* shared();
    static void setShared(QRCommandServices* services);
};

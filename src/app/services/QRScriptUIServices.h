#pragma once
// The services the script layer asks of the application, over the real windows: the input window
// of "$?", the user list's selected user of $away, the script context windows of $window.open and
// the application's quit of QUIT -Q, the quick connection sheet of SERVER without a host, the DCC
// chats (answered by the DCC side) and the DCC chat sheet and send panel of the panel commands.
// Any thread may call the interface members: window work runs on the main thread, and a caller
// on another thread waits for it (a call on the main thread runs at once). Made, registered and
// destroyed on the main thread.

#include "QRCommandServices.h"
#include "QRScriptWindowServices.h"

#include <QObject>
#include <QPointer>
#include <functional>

class IRCConnection;
class QuorWindowController;

class QRScriptUIServices : public QObject, public QRScriptWindowServices, public QRCommandServices {
    Q_OBJECT
public:
    // windows is not owned and must outlive the services; quit runs the application's whole
    // shutdown (on the main thread).
    QRScriptUIServices(QuorWindowController* windows, std::function<void()> quit, QObject* parent = nullptr);
    // Clears the registrations that still point here.
    ~QRScriptUIServices() override;

    // Registers both interfaces with the script layer.
    void registerShared();

    // --- QRScriptWindowServices -------------------------------------------------------------
    std::optional<QString> inputText(const QString& title, const QString& initialText) override;
    std::optional<bool> selectedUserIsAway() override;
    bool openScriptWindow(QRContext* context, const std::optional<QRect>& frame, bool miniaturize) override;

    // --- QRCommandServices ------------------------------------------------------------------
    bool isDCCChat(const QRContext* context) const override;
    bool isDCCChatConnected(const QRContext* context) const override;
    bool sendDCCChatMessage(QRContext* context, const QString& text) override;
    void manualConnection() override;
    void terminateApplication() override;
    bool dccChatPanel(const QString& nick, int connectionID, const QString& code) override;
    bool dccSendPanel(const QString& nick, const QString& directory, int connectionID, const QString& code) override;
    bool chooseDCCSendFile(const DCCSendChoice& preset,
                           std::function<void(const DCCSendChoice& choice, IRCConnection* connection)> chosen) override;
    bool chooseFile(FilePanel kind, const QString& title, const QString& directory,
                    std::function<void(const QString& path)> chosen, const QString& nameFilter = {}) override;

private:
    // Runs work on the main thread and returns when it has run; false (work not run) while the
    // application shuts down and the caller is another thread, which must not wait then.
    bool runOnMainThread(const std::function<void()>& work);
    std::optional<QString> runInputWindow(const QString& title, const QString& initialText);
    // The registered connection with that context id, or null after saying in the console that
    // the connection chosen for what was closed.
    IRCConnection* chosenConnection(int connectionID, const QString& what) const;

    QPointer<QuorWindowController> m_windows;
    std::function<void()> m_quit;
};

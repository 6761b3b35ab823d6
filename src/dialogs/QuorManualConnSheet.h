#pragma once
// The quick connection sheet: server, port, nick, user name, real name, password, three user
// modes and TLS for a one-off connection that is not stored as a profile. It remembers the last
// answers (never the password nor the modes) under "MCServer", "MCNick", "MCPort", "MCUserName",
// "MCRealName" and "MCUseSSL". A window-modal dialog; main thread only.

#include <QDialog>
#include <QVariantMap>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRFieldNote;
class QuorPreferences;
class UserDefaults;

class QuorManualConnSheet : public QDialog {
    Q_OBJECT
public:
    // Opens the sheet over parent; on Connect the one-off profile goes to the connection
    // registry. The sheet deletes itself when closed.
    static QuorManualConnSheet* open(QWidget* parent);

    // defaults holds the remembered answers; preferences gives the first-use nick, user name and
    // real name.
    QuorManualConnSheet(QWidget* parent, std::shared_ptr<UserDefaults> defaults, QuorPreferences* preferences);
    ~QuorManualConnSheet() override;

    QString serverName() const;
    int port() const;
    QString nick() const;
    QString userName() const;
    QString password() const;
    QString realName() const;
    bool invisible() const;
    bool wallops() const;
    bool notice() const;
    bool useSSL() const;

    // Every required field filled and each value one that can work (the password may be empty).
    bool connectionIsWellFormed() const;
    // The one-off connection profile ("ConnectionID" 0) built from the answers.
    QVariantMap connectionProfile() const;

    // The Connect button: remembers the answers and closes with Accepted, when well formed.
    void defaultReturn();
    // Cancel: closes with Rejected, remembering nothing.
    void alternateReturn();

private:
    void buildLayout();
    void fillFromDefaults();
    void controlTextDidChange();
    void storeAnswers();

    std::shared_ptr<UserDefaults> m_defaults;
    QuorPreferences* m_preferences;
    QLineEdit* m_serverNameField;
    QLineEdit* m_portField;
    QLineEdit* m_nickField;
    QLineEdit* m_userNameField;
    QLineEdit* m_passField;
    QLineEdit* m_realNameField;
    QRFieldNote* m_serverNote;
    QRFieldNote* m_portNote;
    QRFieldNote* m_nickNote;
    QRFieldNote* m_userNameNote;
    QCheckBox* m_invisibleSwitch;
    QCheckBox* m_wallopsSwitch;
    QCheckBox* m_noticeSwitch;
    QCheckBox* m_useSSL;
    QPushButton* m_connectButton;
};

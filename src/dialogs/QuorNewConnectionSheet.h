#pragma once
// The connection profile sheet: creates or edits one stored connection profile (server, nicks,
// user modes, scripts, CTCP answers, indent, encoding, proxy, TLS with a client certificate and
// key), and picks servers from the server groups. It fills its controls from a profile and builds
// a profile from them; openToAdd and openToModify store the result in the preferences. Password
// fields never show their text. A window-modal dialog; main thread only.

#include <QDialog>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QRFieldNote;
class QTabWidget;
class QuorPreferences;

class QuorNewConnectionSheet : public QDialog {
    Q_OBJECT
public:
    // Opens the sheet over parent for a new profile ("Add connection"); on accept the profile is
    // added to "Connections" with a fresh "ConnectionID". Deletes itself when closed.
    static QuorNewConnectionSheet* openToAdd(QWidget* parent);
    // Opens it for the stored profile with that id ("Modify the connection %@"); nullptr when
    // there is none.
    static QuorNewConnectionSheet* openToModify(QWidget* parent, qlonglong profileID);
    // Stores what an accepted sheet holds: a new profile is added; an edited one replaces the
    // keys this sheet edits in the stored profile of the same id (keys it does not edit, such as
    // the ignore list or a trusted certificate, stay as stored), which is silently dropped when
    // that profile is gone. Informs the "Connections" group.
    static void storeConnection(QuorPreferences* preferences, const QuorNewConnectionSheet& sheet);

    QuorNewConnectionSheet(QWidget* parent, QuorPreferences* preferences);
    ~QuorNewConnectionSheet() override;

    void setSheetTitle(const QString& title);
    // Accept is enabled from the start only in modify mode.
    void setModifyMode(bool modify);
    bool modifyMode() const { return m_modify; }
    void setConnection(const QVariantMap& profile);
    // The profile built from the controls; a new profile has no "ConnectionID" yet (the
    // preferences give it a fresh one when it is added).
    QVariantMap connection() const;

    // Accept: every field is checked, then the name must not be another profile's; the sheet
    // stays open with the reason shown otherwise.
    void acceptAction();
    void cancelAction();
    // The server groups panel; a server picked there fills the server and port fields.
    void showGroupsAction();
    // The encodings offered, in menu order.
    static QList<quint32> allAvailableStringEncodings();

    // The alert of the last refused duplicate name, while shown (tests).
    QMessageBox* duplicateAlert() const;

private:
    void buildLayout();
    QWidget* buildGeneralTab();
    QWidget* buildMoreTab();
    QWidget* buildProxyTab();
    QWidget* buildSSLTab();
    void updateEnabling();
    void controlTextDidChange();
    bool fieldsAreValid();
    bool nameIsTaken(const QString& name) const;
    void chooseFile(QLineEdit* field, const QString& title);
    void readStrings(const QVariantMap& profile);
    void readSwitches(const QVariantMap& profile);

    QuorPreferences* m_preferences;
    bool m_modify = false;
    QVariant m_connectionID;
    QByteArray m_tmpNotifies;

    QLabel* m_sheetTitle;
    QTabWidget* m_connTabView;
    QLineEdit* m_connNameField;
    QLineEdit* m_serverNameField;
    QLineEdit* m_portField;
    QLineEdit* m_nickField;
    QLineEdit* m_alternateNickField;
    QLineEdit* m_userNameField;
    QLineEdit* m_passField;
    QLineEdit* m_realNameField;
    QRFieldNote* m_nameNote;
    QRFieldNote* m_serverNote;
    QRFieldNote* m_portNote;
    QRFieldNote* m_nickNote;
    QRFieldNote* m_alternateNickNote;
    QRFieldNote* m_userNameNote;
    QRFieldNote* m_indentNote;
    QRFieldNote* m_proxyPortNote;
    QCheckBox* m_invisibleSwitch;
    QCheckBox* m_wallopsSwitch;
    QCheckBox* m_noticesSwitch;
    QCheckBox* m_autoConnectSwitch;
    QPlainTextEdit* m_startScriptView;
    QPlainTextEdit* m_endScriptView;
    QLineEdit* m_ctcpUserinfo;
    QLineEdit* m_ctcpFinger;
    QLineEdit* m_indentField;
    QComboBox* m_textEncoding;
    QCheckBox* m_useProxy;
    QLineEdit* m_proxyHostname;
    QLineEdit* m_proxyPort;
    QComboBox* m_proxyProtocol;
    QLineEdit* m_proxyUserid;
    QLineEdit* m_proxyPassword;
    QCheckBox* m_useSSL;
    QCheckBox* m_useCertificate;
    QLineEdit* m_certField;
    QLineEdit* m_certPassField;
    QPushButton* m_chooseCertificate;
    QCheckBox* m_usePrivateKey;
    QLineEdit* m_privKeyField;
    QLineEdit* m_privPass;
    QPushButton* m_choosePrivateKey;
    QPushButton* m_acceptButton;
    QMessageBox* m_duplicateAlert = nullptr;
};

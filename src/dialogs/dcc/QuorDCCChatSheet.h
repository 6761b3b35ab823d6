#pragma once
// Asks for a DCC chat to offer: the nick (with a menu of the recently used nicks, kept in the
// preferences: newest first, at most 10, compared without regard to case), the registered IRC
// connection to offer it through, and whether to use SSL/TLS. The connections are listed by their
// context ids, so one that closes while the sheet is open is dropped from the list, never used;
// the list is made again whenever a connection registers or closes. Accept is enabled only with a
// nick and a connection. It only collects the answers. Main thread only.
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QuorConnectionController;

class QuorDCCChatSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxRecentNicks = 10;

    QuorDCCChatSheet(const QString& title, QuorConnectionController* connections, QWidget* parent = nullptr);
    ~QuorDCCChatSheet() override;

    void setNick(const QString& nick);
    QString nick() const;
    bool useSSL() const;
    // Selects the connection with that context id; one that is not listed leaves the selection.
    void setConnectionID(int contextID);
    // The chosen connection's context id (0: none).
    int connectionID() const;
    // Rebuilds the connection list: "name (nick:server)" per registered connection.
    void reloadConnections();

    QLineEdit* nickField() const { return m_nickField; }
    QComboBox* connectionsPopUp() const { return m_connectionsPopUp; }
    QCheckBox* sslSwitch() const { return m_useSSL; }
    QPushButton* acceptButton() const { return m_acceptButton; }
    QMenu* recentNicksMenu() const { return m_menu; }

    // Return in the nick field: the nick goes to the front of list (unless already there, any
    // case, when the list keeps its order); the list keeps at most MaxRecentNicks. Answers the
    // new list.
    static QStringList listWithRecentNick(const QStringList& list, const QString& nick);

private:
    void selectNick();
    void buildRecentNicksMenu();
    void removeAllRecentNicks();
    void validate();

    QuorConnectionController* m_connections;
    QLineEdit* m_nickField = nullptr;
    QComboBox* m_connectionsPopUp = nullptr;
    QCheckBox* m_useSSL = nullptr;
    QPushButton* m_acceptButton = nullptr;
    QMenu* m_menu = nullptr;
};

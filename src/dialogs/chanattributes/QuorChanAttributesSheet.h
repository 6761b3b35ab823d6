#pragma once
// The channel modes sheet of one joined channel: its ban, ban-exception and invite-exception
// lists, the mode switches i, m, n, p, s and t, the key and the users limit (each change goes to
// the server at once as a MODE through the channel's connection; the sheet never changes the
// channel itself and shows what the server echoes), and the channel's encryption engine with
// its keys, set on the channel when the sheet is closed. Without operator status every mode
// control is disabled. When the channel goes away (left, kicked, disconnected) the sheet closes.
// A window-modal dialog; main thread only.

#include "QRChannelModeEdits.h"

#include <QDialog>
#include <QPointer>
#include <algorithm>
#include <array>
#include <memory>

class IRCChannel;
class IRCConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;

class QuorChanAttributesSheet : public QDialog {
    Q_OBJECT
public:
    enum Tab { ModesTab = 0, ListsTab = 1, EncryptionTab = 2 };
    enum List { Bans = 0, BanExceptions = 1, InviteExceptions = 2 };
    enum Switch { Invite, Moderated, NoOutsideMessages, Private, Secret, TopicByOperators, SwitchCount };
    static const QString Placeholder; // "nick!user@host"

    QuorChanAttributesSheet(const QString& title, std::shared_ptr<IRCChannel> channel, QWidget* parent = nullptr);
    ~QuorChanAttributesSheet() override;

    // Opens the sheet of channel over parent on tab (or brings the one open for it forward).
    static QuorChanAttributesSheet* openFor(QWidget* parent, IRCChannel* channel, int tab);

    IRCChannel* channel() const { return m_channel.get(); }
    void selectTabAtIndex(int index);
    // Fills every control from the channel.
    void setChannelAttributes();
    QStringList selectedList() const;
    int selectedType() const;

    void changeListAction();
    void addAction();
    void removeAction();
    void removeAllAction();
    void switchAction(int which);
    void keySwitchAction();
    void keyEditEnded();
    void limitEditEnded();
    void choiceAlgoAct();
    void enableEncAct();
    void enableDecAct();
    void closeSheetAction();
    void reject() override;

    QTabWidget* tabs() const { return m_tabs; }
    QCheckBox* modeSwitch(int which) const { return m_switches.at(std::size_t(which)); }
    QCheckBox* keySwitch() const { return m_keySwitch; }
    QLineEdit* keyField() const { return m_keyField; }
    QSpinBox* limitField() const { return m_limitField; }
    QComboBox* listSwitch() const { return m_listSwitch; }
    QListWidget* masksView() const { return m_masksView; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* removeAllButton() const { return m_removeAllButton; }
    QComboBox* engines() const { return m_engines; }
    QCheckBox* encryptSwitch() const { return m_enableEnc; }
    QCheckBox* decryptSwitch() const { return m_enableDec; }
    QLineEdit* encryptKeyField() const { return m_encKey; }
    QLineEdit* decryptKeyField() const { return m_decKey; }
    QLabel* note() const { return m_note; }

private:
    // The channel's connection while the channel is still joined on it; null once it is gone
    // (the sheet then closes).
    IRCConnection* liveConnection() const;
    bool closeIfGone();
    void send(const QList<QRChannelModeEdits::Mode>& modes);
    void sendMode(const QString& modes, const QString& argument = QString());
    void setEncryptionAttributes();
    void setOperatorControls(bool op);
    bool isOperator() const;
    QString keyOnChannel() const;
    // The edit of a row ended (a QAbstractItemDelegate::EndEditHint): Escape drops the row being
    // added; an edit ended on the untouched placeholder is opened again.
    void maskEditEnded(int hint);
    void maskEdited(QListWidgetItem* item);
    void showNote(const QString& text);
    void retrieveSelectedList();

    std::shared_ptr<IRCChannel> m_channel;
    QPointer<IRCConnection> m_connection;
    bool m_edit = false;
    bool m_filling = false;
    bool m_closing = false;
    QTabWidget* m_tabs;
    QLabel* m_title;
    QLabel* m_note;
    std::array<QCheckBox*, SwitchCount> m_switches{};
    QCheckBox* m_keySwitch;
    QLineEdit* m_keyField;
    QSpinBox* m_limitField;
    QLabel* m_limitBy;
    QComboBox* m_listSwitch;
    QListWidget* m_masksView;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_removeAllButton;
    QComboBox* m_engines;
    QCheckBox* m_enableEnc;
    QLineEdit* m_encKey;
    QCheckBox* m_enableDec;
    QLineEdit* m_decKey;
    QLabel* m_algoDesc;
};

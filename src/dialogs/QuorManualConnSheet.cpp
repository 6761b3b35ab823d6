/*
 * Runs the sheet for a one-off connection, from remembered answers to a profile handed to the
 * connection controller. The constructor builds the widgets, fills them from the defaults and then
 * connects the text fields to controlTextDidChange, which refreshes the notes and the Connect
 * button on each edit. The widgets themselves hold the answers: the getters read them afresh, and
 * both the check and the profile go through those getters. Connect runs defaultReturn, which
 * checks, stores the answers and accepts; the accepted signal then makes the handler set in open()
 * start the connection.
 */
#include "QuorManualConnSheet.h"
#include "QRConnectionFields.h"
#include "QRFieldNote.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys of the remembered answers, shared by fillFromDefaults and storeAnswers, so a renamed key
// loses what users have stored. The port is written as text and the TLS flag as 1 or 0, and both
// are asked for as integers.
const QString kServer = QStringLiteral("MCServer");
const QString kNick = QStringLiteral("MCNick");
const QString kPort = QStringLiteral("MCPort");
const QString kUserName = QStringLiteral("MCUserName");
const QString kRealName = QStringLiteral("MCRealName");
const QString kUseSSL = QStringLiteral("MCUseSSL");
// Shown when no port is remembered or the remembered one reads as 0.
constexpr int DefaultPort = 6667;

QLineEdit* makeField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

QCheckBox* makeSwitch(QWidget* parent, const QString& title, const QString& name)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    return box;
}

// A field with its note under it, as one row of the form.
void addCheckedRow(QFormLayout* form, const QString& label, QLineEdit* field, QRFieldNote* note)
{
    // The column has no parent until addRow hands it to the form, which then owns it.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(field);
    column->addWidget(note);
    form->addRow(label, column);
}

} // namespace

// Returns while the sheet is still on screen, since QDialog::open does not block; the outcome
// arrives through the accepted signal. The returned pointer is valid until the sheet closes.
QuorManualConnSheet* QuorManualConnSheet::open(QWidget* parent)
{
    auto* sheet = new QuorManualConnSheet(parent, UserDefaults::standardUserDefaults(),
                                          QuorPreferences::sharedPreferences());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is also the context object, so the connection ends with it. Deletion on close is
    // deferred to the event loop, which is why the fields can still be read when accepted is
    // emitted.
    connect(sheet, &QDialog::accepted, sheet, [sheet] {
        QuorConnectionController::sharedConnectionController()->connectWithProfile(sheet->connectionProfile());
    });
    // The static open(QWidget*) hides the base class method of the same name, so the call has to
    // be qualified.
    sheet->QDialog::open();
    sheet->m_serverNameField->setFocus();
    return sheet;
}

QuorManualConnSheet::QuorManualConnSheet(QWidget* parent, std::shared_ptr<UserDefaults> defaults,
                                         QuorPreferences* preferences)
    : QDialog(parent), m_defaults(std::move(defaults)), m_preferences(preferences)
{
    setObjectName(QStringLiteral("QuorManualConnSheet"));
    setWindowTitle(tr("Connect to a server"));
    setWindowModality(Qt::WindowModal);
    // Must come first: the widget pointers have no value until buildLayout sets them, and the
    // steps below use them.
    buildLayout();
    fillFromDefaults();
    // Connected after filling, so that setting the stored answers does not run the check once per
    // field. The password is left out because it has no bearing on whether the sheet is well
    // formed.
    for (QLineEdit* field : {m_serverNameField, m_portField, m_nickField, m_userNameField, m_realNameField})
        connect(field, &QLineEdit::textChanged, this, &QuorManualConnSheet::controlTextDidChange);
    // The first check is made by hand. Without it Connect would start enabled and an unusable
    // remembered value would show no note until the first edit.
    controlTextDidChange();
    m_serverNameField->setFocus();
}

QuorManualConnSheet::~QuorManualConnSheet() = default;

void QuorManualConnSheet::buildLayout()
{
    m_serverNameField = makeField(this, QStringLiteral("serverNameField"));
    m_portField = makeField(this, QStringLiteral("portField"));
    m_nickField = makeField(this, QStringLiteral("nickField"));
    m_userNameField = makeField(this, QStringLiteral("userNameField"));
    m_realNameField = makeField(this, QStringLiteral("realNameField"));
    m_passField = makeField(this, QStringLiteral("passField"));
    m_passField->setEchoMode(QLineEdit::Password);
    m_serverNote = new QRFieldNote(QStringLiteral("serverNote"), this);
    m_portNote = new QRFieldNote(QStringLiteral("portNote"), this);
    m_nickNote = new QRFieldNote(QStringLiteral("nickNote"), this);
    m_userNameNote = new QRFieldNote(QStringLiteral("userNameNote"), this);
    m_invisibleSwitch = makeSwitch(this, tr("Invisible"), QStringLiteral("invisibleSwitch"));
    m_wallopsSwitch = makeSwitch(this, tr("Receive wallops"), QStringLiteral("wallopsSwitch"));
    m_noticeSwitch = makeSwitch(this, tr("Receive server notices"), QStringLiteral("noticeSwitch"));
    m_useSSL = makeSwitch(this, tr("Use TLS"), QStringLiteral("useSSL"));

    auto* form = new QFormLayout;
    addCheckedRow(form, tr("Server:"), m_serverNameField, m_serverNote);
    addCheckedRow(form, tr("Port:"), m_portField, m_portNote);
    addCheckedRow(form, tr("Nick:"), m_nickField, m_nickNote);
    addCheckedRow(form, tr("User name:"), m_userNameField, m_userNameNote);
    form->addRow(tr("Real name:"), m_realNameField);
    form->addRow(tr("Password:"), m_passField);
    auto* modes = new QVBoxLayout;
    for (QCheckBox* box : {m_invisibleSwitch, m_wallopsSwitch, m_noticeSwitch, m_useSSL})
        modes->addWidget(box);
    form->addRow(tr("Options:"), modes);

    auto* buttons = new QDialogButtonBox(this);
    m_connectButton = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // Routed through defaultReturn rather than straight to accept(), so the check and the storing
    // happen before the sheet closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QuorManualConnSheet::defaultReturn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuorManualConnSheet::alternateReturn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void QuorManualConnSheet::fillFromDefaults()
{
    auto text = [this](const QString& key, const QString& fallback) {
        // The fallback replaces a missing key, not an empty text: an empty real name found in the
        // defaults stays empty instead of turning into the preference.
        const std::optional<QString> stored = m_defaults ? m_defaults->stringForKey(key) : std::nullopt;
        return stored ? *stored : fallback;
    };
    m_serverNameField->setText(text(kServer, QString()));
    m_nickField->setText(text(kNick, m_preferences ? m_preferences->defaultNickname() : QString()));
    // A missing port becomes 0 here and is then treated like a stored 0, so both show 6667, while
    // a stored 6697 is shown as it is.
    const qlonglong port = m_defaults ? m_defaults->integerForKey(kPort).value_or(0) : 0;
    m_portField->setText(QString::number(port != 0 ? port : DefaultPort));
    m_userNameField->setText(text(kUserName, m_preferences ? m_preferences->defaultUsername() : QString()));
    m_realNameField->setText(text(kRealName, m_preferences ? m_preferences->defaultRealname() : QString()));
    m_useSSL->setChecked(m_defaults && m_defaults->integerForKey(kUseSSL).value_or(0) != 0);
    m_passField->clear();
}

// Names are trimmed, so a pasted " irc.example.org " is checked, stored and sent without its
// spaces.
QString QuorManualConnSheet::serverName() const { return m_serverNameField->text().trimmed(); }
// toInt gives 0 for text that is not a number, so the result means something only once portError
// has accepted the field.
int QuorManualConnSheet::port() const { return m_portField->text().trimmed().toInt(); }
QString QuorManualConnSheet::nick() const { return m_nickField->text().trimmed(); }
QString QuorManualConnSheet::userName() const { return m_userNameField->text().trimmed(); }
// Not trimmed, since a space can be part of a password.
QString QuorManualConnSheet::password() const { return m_passField->text(); }
QString QuorManualConnSheet::realName() const { return m_realNameField->text(); }
bool QuorManualConnSheet::invisible() const { return m_invisibleSwitch->isChecked(); }
bool QuorManualConnSheet::wallops() const { return m_wallopsSwitch->isChecked(); }
bool QuorManualConnSheet::notice() const { return m_noticeSwitch->isChecked(); }
bool QuorManualConnSheet::useSSL() const { return m_useSSL->isChecked(); }

// Decides both whether Connect is enabled and whether defaultReturn goes on. Blank user names and
// real names are turned down by tests of their own; a real name of three spaces counts as blank,
// although realName() returns it untrimmed.
bool QuorManualConnSheet::connectionIsWellFormed() const
{
    return QRConnectionFields::serverError(serverName()).isEmpty()
           && QRConnectionFields::portError(m_portField->text()).isEmpty()
           && QRConnectionFields::nickError(nick()).isEmpty() && !userName().isEmpty()
           && QRConnectionFields::userNameError(userName()).isEmpty() && !realName().trimmed().isEmpty();
}

void QuorManualConnSheet::controlTextDidChange()
{
    // An empty field only keeps Connect disabled; a value that cannot work says why at the field.
    auto noteFor = [](const QString& value, const QString& error) { return value.isEmpty() ? QString() : error; };
    m_serverNote->setMessage(noteFor(serverName(), QRConnectionFields::serverError(serverName())));
    // The port text is passed untrimmed, so a field holding just a space is not taken as empty and
    // goes to portError.
    m_portNote->setMessage(noteFor(m_portField->text(), QRConnectionFields::portError(m_portField->text())));
    m_nickNote->setMessage(noteFor(nick(), QRConnectionFields::nickError(nick())));
    m_userNameNote->setMessage(QRConnectionFields::userNameError(userName()));
    m_connectButton->setEnabled(connectionIsWellFormed());
}

// The value types are mixed on purpose of the profile format used here: the port is text ("6667"),
// the TLS flag is "1" or "0", and the three user modes are booleans.
QVariantMap QuorManualConnSheet::connectionProfile() const
{
    return {{QStringLiteral("ConnectionID"), 0},
            {QStringLiteral("ConnectionName"), QString()},
            {QStringLiteral("IRCServerName"), serverName()},
            {QStringLiteral("Port"), QString::number(port())},
            {QStringLiteral("NickName"), nick()},
            {QStringLiteral("UserName"), userName()},
            {QStringLiteral("UserServerName"), QStringLiteral("*")},
            {QStringLiteral("RealName"), realName()},
            {QStringLiteral("Password"), password()},
            {QStringLiteral("Invisible"), invisible()},
            {QStringLiteral("Wallops"), wallops()},
            {QStringLiteral("ServerMessages"), notice()},
            {QStringLiteral("UseSSL"), useSSL() ? QStringLiteral("1") : QStringLiteral("0")}};
}

// Writes the six remembered answers and synchronizes once at the end. Without a defaults object
// nothing is remembered, and the sheet still connects.
void QuorManualConnSheet::storeAnswers()
{
    if (!m_defaults)
        return;
    m_defaults->setObject(serverName(), kServer);
    m_defaults->setObject(nick(), kNick);
    m_defaults->setObject(m_portField->text().trimmed(), kPort);
    m_defaults->setObject(userName(), kUserName);
    m_defaults->setObject(realName(), kRealName);
    m_defaults->setObject(useSSL() ? 1 : 0, kUseSSL);
    m_defaults->synchronize();
}

void QuorManualConnSheet::defaultReturn()
{
    // Checked again because this method is public and can be called without the button, whose
    // disabled state would otherwise be the sole guard.
    if (!connectionIsWellFormed())
        return;
    // Stored before accept(), whose signal starts the connection.
    storeAnswers();
    accept();
}

void QuorManualConnSheet::alternateReturn()
{
    // reject() does not emit accepted, so the handler set in open() does not run and no connection
    // is made.
    reject();
}

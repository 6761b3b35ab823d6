/*
 * Edits a stored connection profile, new or existing, in a sheet of four tabs. openToAdd and
 * openToModify create the sheet, set its mode, load a profile through setConnection and tie the
 * accepted signal to storeConnection, which adds the result or merges it into the stored profile.
 * The constructor builds the tabs before it fills the encoding menu and connects the signals,
 * because those steps need the widgets. Text edits run controlTextDidChange; the proxy and TLS
 * switches run updateEnabling, which sets what can be edited and ends in the same check.
 */
#include "QuorNewConnectionSheet.h"
#include "QRConnectionFields.h"
#include "QRFieldNote.h"
#include "QRServerGroupsPanel.h"
#include "QuorPreferences.h"
#include "TextCodec.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kConnectionID = QStringLiteral("ConnectionID");

QLineEdit* makeField(QWidget* parent, const QString& name, bool secure = false)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

QCheckBox* makeSwitch(QWidget* parent, const QString& title, const QString& name)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    return box;
}

// Puts a field with its note below it in one form row and returns the note, so the caller can set
// messages on it later. The note becomes a sibling of the field, so the field needs its parent
// before this call.
QRFieldNote* addCheckedRow(QFormLayout* form, const QString& label, QWidget* field, const QString& noteName)
{
    auto* note = new QRFieldNote(noteName, field->parentWidget());
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(field);
    column->addWidget(note);
    form->addRow(label, column);
    return note;
}

} // namespace

// Opens an empty sheet with a few starting values and returns at once. The profile is added when
// the sheet is accepted; a cancelled sheet leaves the preferences as they were.
QuorNewConnectionSheet* QuorNewConnectionSheet::openToAdd(QWidget* parent)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    auto* sheet = new QuorNewConnectionSheet(parent, preferences);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setSheetTitle(tr("Add connection"));
    sheet->setModifyMode(false);
    // Starting values of a new profile: invisible is switched on and the two CTCP replies get a
    // translated text the user can replace.
    sheet->setConnection({{QStringLiteral("Invisible"), true},
                          {QStringLiteral("CTCPFinger"), tr("E-mail address")},
                          {QStringLiteral("CTCPUserinfo"), tr("Quor User")}});
    // With the sheet as context, the connection ends when the sheet is deleted. Deletion on close
    // is deferred, so the sheet can still be read while accepted is handled.
    connect(sheet, &QDialog::accepted, sheet, [sheet, preferences] { storeConnection(preferences, *sheet); });
    sheet->open();
    sheet->m_connNameField->setFocus();
    return sheet;
}

// Opens the sheet on the first profile with the given ID. Gives nullptr, and shows nothing, when
// no profile has it, so the caller must test the result.
QuorNewConnectionSheet* QuorNewConnectionSheet::openToModify(QWidget* parent, qlonglong profileID)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    for (const QVariantMap& profile : preferences->connections()) {
        // A profile whose ID cannot be read as a number compares unequal to profileID and is
        // passed over.
        if (UserDefaults::toInteger(profile.value(kConnectionID)) != profileID)
            continue;
        auto* sheet = new QuorNewConnectionSheet(parent, preferences);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setSheetTitle(tr("Modify the connection %1").arg(profile.value(QStringLiteral("ConnectionName")).toString()));
        sheet->setModifyMode(true);
        sheet->setConnection(profile);
        connect(sheet, &QDialog::accepted, sheet, [sheet, preferences] { storeConnection(preferences, *sheet); });
        sheet->open();
        return sheet;
    }
    return nullptr;
}

// Writes an accepted sheet back to the preferences. A new profile is handed over whole, while a
// changed one is laid over the profile stored at this moment, not over the copy the sheet was
// opened with.
void QuorNewConnectionSheet::storeConnection(QuorPreferences* preferences, const QuorNewConnectionSheet& sheet)
{
    const QVariantMap result = sheet.connection();
    if (!sheet.modifyMode()) {
        preferences->addConnection(result);
        return;
    }
    // A modified profile without a readable ID cannot be matched to a stored one, so nothing is
    // written. Past this test id holds a value, and a stored profile without an ID cannot equal
    // it.
    const std::optional<qlonglong> id = UserDefaults::toInteger(result.value(kConnectionID));
    if (!id)
        return;
    // The stored profile as it is now: the engine may have written its indent, encoding or
    // ignore list while the sheet was open.
    for (QVariantMap stored : preferences->connections()) {
        if (UserDefaults::toInteger(stored.value(kConnectionID)) != id)
            continue;
        // Keys from the sheet win and keys that just the stored profile has survive. With {A: 1,
        // B: 2} stored and {A: 5} from the sheet, {A: 5, B: 2} is saved. The loop variable is a
        // copy, so the list being walked is not altered.
        for (auto it = result.cbegin(); it != result.cend(); ++it)
            stored.insert(it.key(), it.value());
        preferences->saveConnectionAttributes(*id, stored);
        // Tells observers after the save, so that they read the new values. If the profile was
        // removed while the sheet was open, the loop finds no match and neither the save nor this
        // call happens.
        preferences->informObserversForChangedInGroup(QStringLiteral("Connections"));
        return;
    }
}

// Builds a sheet that can be used before any profile is loaded. The preferences may be null here,
// in which case the indent starts at 0.
QuorNewConnectionSheet::QuorNewConnectionSheet(QWidget* parent, QuorPreferences* preferences)
    : QDialog(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("QuorNewConnectionSheet"));
    setWindowModality(Qt::WindowModal);
    // Has to run before the rest of the body, which uses the widgets it creates.
    buildLayout();
    // The encoding menu in the order of allAvailableStringEncodings.
    for (quint32 encoding : allAvailableStringEncodings())
        m_textEncoding->addItem(TextCodec::nameOfEncoding(encoding), encoding);
    m_indentField->setText(QString::number(m_preferences ? m_preferences->indentWidth() : 0));
    // Searches through the tabs as well, so a line edit added to any of the build methods is
    // checked on edit without being named here. The two script views are not line edits and do not
    // trigger the check.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::textChanged, this, &QuorNewConnectionSheet::controlTextDidChange);
    // These four switches decide which other controls can be used; the remaining ones change
    // nothing else on the sheet, so they are not connected.
    for (QCheckBox* box : {m_useProxy, m_useSSL, m_useCertificate, m_usePrivateKey})
        connect(box, &QCheckBox::toggled, this, &QuorNewConnectionSheet::updateEnabling);
    // No switch has been toggled yet, so the first state of the dependent fields has to be set by
    // hand.
    updateEnabling();
    controlTextDidChange();
}

QuorNewConnectionSheet::~QuorNewConnectionSheet() = default;

// The encodings offered in the menu, in the order TextCodec gives them.
QList<quint32> QuorNewConnectionSheet::allAvailableStringEncodings()
{
    QList<quint32> encodings;
    for (quint32 encoding : TextCodec::availableEncodings()) {
        // Encoding 0 and encodings without a name are dropped; a nameless one would appear as a
        // blank line in the menu.
        if (encoding != 0 && !TextCodec::nameOfEncoding(encoding).isEmpty())
            encodings.append(encoding);
    }
    return encodings;
}

void QuorNewConnectionSheet::buildLayout()
{
    m_sheetTitle = new QLabel(this);
    m_sheetTitle->setObjectName(QStringLiteral("sheetTitle"));
    QFont bold = m_sheetTitle->font();
    bold.setBold(true);
    m_sheetTitle->setFont(bold);
    m_connTabView = new QTabWidget(this);
    // Each build method creates the fields of its tab and sets their member pointers, so the four
    // tabs must exist before any member that reads or fills those fields is called.
    m_connTabView->addTab(buildGeneralTab(), tr("General"));
    m_connTabView->addTab(buildMoreTab(), tr("Scripts and CTCP"));
    m_connTabView->addTab(buildProxyTab(), tr("Proxy"));
    m_connTabView->addTab(buildSSLTab(), tr("TLS"));

    auto* buttons = new QDialogButtonBox(this);
    m_acceptButton = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    m_acceptButton->setObjectName(QStringLiteral("acceptButton"));
    m_acceptButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // OK goes to acceptAction instead of accept(), so the button alone does not close the sheet.
    connect(buttons, &QDialogButtonBox::accepted, this, &QuorNewConnectionSheet::acceptAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuorNewConnectionSheet::cancelAction);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sheetTitle);
    layout->addWidget(m_connTabView);
    layout->addWidget(buttons);
}

QWidget* QuorNewConnectionSheet::buildGeneralTab()
{
    auto* page = new QWidget(this);
    m_connNameField = makeField(page, QStringLiteral("connNameField"));
    m_serverNameField = makeField(page, QStringLiteral("serverNameField"));
    m_portField = makeField(page, QStringLiteral("portField"));
    m_nickField = makeField(page, QStringLiteral("nickField"));
    m_alternateNickField = makeField(page, QStringLiteral("alternateNickField"));
    m_userNameField = makeField(page, QStringLiteral("userNameField"));
    m_passField = makeField(page, QStringLiteral("passField"), true);
    m_realNameField = makeField(page, QStringLiteral("realNameField"));
    m_invisibleSwitch = makeSwitch(page, tr("Invisible"), QStringLiteral("invisibleSwitch"));
    m_wallopsSwitch = makeSwitch(page, tr("Receive wallops"), QStringLiteral("wallopsSwitch"));
    m_noticesSwitch = makeSwitch(page, tr("Receive server notices"), QStringLiteral("noticesSwitch"));
    m_autoConnectSwitch = makeSwitch(page, tr("Connect at start-up"), QStringLiteral("autoConnectSwitch"));
    auto* groupsButton = new QPushButton(tr("Servers..."), page);
    groupsButton->setObjectName(QStringLiteral("groupsButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and this one would then take the
    // Enter key from OK while it has the focus.
    groupsButton->setAutoDefault(false);
    connect(groupsButton, &QPushButton::clicked, this, &QuorNewConnectionSheet::showGroupsAction);

    auto* form = new QFormLayout(page);
    m_nameNote = addCheckedRow(form, tr("Name:"), m_connNameField, QStringLiteral("nameNote"));
    // addCheckedRow takes a single widget, so the server field and its button are moved from the
    // page into this container. The container is a child of the page, which makes the page the
    // parent of the server note too.
    auto* server = new QWidget(page);
    auto* serverRow = new QHBoxLayout(server);
    serverRow->setContentsMargins(0, 0, 0, 0);
    m_serverNameField->setParent(server);
    groupsButton->setParent(server);
    serverRow->addWidget(m_serverNameField);
    serverRow->addWidget(groupsButton);
    m_serverNote = addCheckedRow(form, tr("Server:"), server, QStringLiteral("serverNote"));
    m_portNote = addCheckedRow(form, tr("Port:"), m_portField, QStringLiteral("portNote"));
    m_nickNote = addCheckedRow(form, tr("Nick:"), m_nickField, QStringLiteral("nickNote"));
    m_alternateNickNote = addCheckedRow(form, tr("Second nick:"), m_alternateNickField,
                                        QStringLiteral("alternateNickNote"));
    m_userNameNote = addCheckedRow(form, tr("User name:"), m_userNameField, QStringLiteral("userNameNote"));
    form->addRow(tr("Real name:"), m_realNameField);
    form->addRow(tr("Server password:"), m_passField);
    auto* switches = new QVBoxLayout;
    for (QCheckBox* box : {m_invisibleSwitch, m_wallopsSwitch, m_noticesSwitch, m_autoConnectSwitch})
        switches->addWidget(box);
    form->addRow(tr("Options:"), switches);
    // Tab goes down the form, through the servers button beside the server field.
    QWidget* previous = m_connNameField;
    // Creation order differs from what the form shows: the password field is made before the real
    // name, and the servers button after the switches. Keep this list in step with the rows when
    // one is added or moved.
    for (QWidget* next : std::initializer_list<QWidget*>{
             m_serverNameField, groupsButton, m_portField, m_nickField, m_alternateNickField, m_userNameField,
             m_realNameField, m_passField, m_invisibleSwitch, m_wallopsSwitch, m_noticesSwitch, m_autoConnectSwitch}) {
        // Each call links one pair, so previous has to move along: name to server, then server to
        // the servers button, then that button to the port.
        setTabOrder(previous, next);
        previous = next;
    }
    return page;
}

QWidget* QuorNewConnectionSheet::buildMoreTab()
{
    auto* page = new QWidget(this);
    m_startScriptView = new QPlainTextEdit(page);
    m_startScriptView->setObjectName(QStringLiteral("startScriptView"));
    m_endScriptView = new QPlainTextEdit(page);
    m_endScriptView->setObjectName(QStringLiteral("endScriptView"));
    m_ctcpUserinfo = makeField(page, QStringLiteral("ctcpUserinfo"));
    m_ctcpFinger = makeField(page, QStringLiteral("ctcpFinger"));
    m_indentField = makeField(page, QStringLiteral("indentField"));
    // Left empty here; the constructor adds the encodings, each with its number as item data
    // beside the visible name.
    m_textEncoding = new QComboBox(page);
    m_textEncoding->setObjectName(QStringLiteral("textEncoding"));
    auto* form = new QFormLayout(page);
    form->addRow(tr("Script when registered:"), m_startScriptView);
    form->addRow(tr("Script when closing:"), m_endScriptView);
    form->addRow(tr("CTCP USERINFO:"), m_ctcpUserinfo);
    form->addRow(tr("CTCP FINGER:"), m_ctcpFinger);
    m_indentNote = addCheckedRow(form, tr("Text indent:"), m_indentField, QStringLiteral("indentNote"));
    form->addRow(tr("Text encoding:"), m_textEncoding);
    return page;
}

QWidget* QuorNewConnectionSheet::buildProxyTab()
{
    auto* page = new QWidget(this);
    m_useProxy = makeSwitch(page, tr("Connect through a proxy"), QStringLiteral("useProxy"));
    m_proxyHostname = makeField(page, QStringLiteral("proxyHostname"));
    m_proxyPort = makeField(page, QStringLiteral("proxyPort"));
    m_proxyProtocol = new QComboBox(page);
    m_proxyProtocol->setObjectName(QStringLiteral("proxyProtocol"));
    // The entries carry no item data and their labels are translated, so the position, from 0 for
    // HTTP CONNECT to 3 for SOCKS5, is what identifies a protocol in every language. Another order
    // changes what a position means.
    m_proxyProtocol->addItems({tr("HTTP CONNECT"), tr("SOCKS4"), tr("SOCKS4a"), tr("SOCKS5")});
    m_proxyUserid = makeField(page, QStringLiteral("proxyUserid"));
    m_proxyPassword = makeField(page, QStringLiteral("proxyPassword"), true);
    auto* form = new QFormLayout(page);
    form->addRow(m_useProxy);
    form->addRow(tr("Host:"), m_proxyHostname);
    m_proxyPortNote = addCheckedRow(form, tr("Port:"), m_proxyPort, QStringLiteral("proxyPortNote"));
    form->addRow(tr("Protocol:"), m_proxyProtocol);
    form->addRow(tr("User:"), m_proxyUserid);
    form->addRow(tr("Password:"), m_proxyPassword);
    return page;
}

QWidget* QuorNewConnectionSheet::buildSSLTab()
{
    auto* page = new QWidget(this);
    m_useSSL = makeSwitch(page, tr("Use TLS"), QStringLiteral("useSSL"));
    m_useCertificate = makeSwitch(page, tr("Client certificate"), QStringLiteral("useCertificate"));
    m_certField = makeField(page, QStringLiteral("certField"));
    m_certPassField = makeField(page, QStringLiteral("certPassField"), true);
    m_chooseCertificate = new QPushButton(tr("Choose..."), page);
    m_chooseCertificate->setObjectName(QStringLiteral("chooseCertificate"));
    m_usePrivateKey = makeSwitch(page, tr("Private key"), QStringLiteral("usePrivateKey"));
    m_privKeyField = makeField(page, QStringLiteral("privKeyField"));
    m_privPass = makeField(page, QStringLiteral("privPass"), true);
    m_choosePrivateKey = new QPushButton(tr("Choose..."), page);
    m_choosePrivateKey->setObjectName(QStringLiteral("choosePrivateKey"));
    // As with the servers button, Enter must stay with OK when one of these has the focus.
    for (QPushButton* button : {m_chooseCertificate, m_choosePrivateKey})
        button->setAutoDefault(false);
    // Both buttons share chooseFile and differ in the field they fill and the title they show.
    connect(m_chooseCertificate, &QPushButton::clicked, this,
            [this] { chooseFile(m_certField, tr("Choose a client certificate")); });
    connect(m_choosePrivateKey, &QPushButton::clicked, this,
            [this] { chooseFile(m_privKeyField, tr("Choose a private key")); });
    auto* form = new QFormLayout(page);
    form->addRow(m_useSSL);
    form->addRow(m_useCertificate);
    // A plain nested layout is enough here, unlike the server row: there is no note to place, and
    // the field and button remain children of the page.
    auto* certRow = new QHBoxLayout;
    certRow->addWidget(m_certField);
    certRow->addWidget(m_chooseCertificate);
    form->addRow(tr("Certificate file:"), certRow);
    form->addRow(tr("Certificate password:"), m_certPassField);
    form->addRow(m_usePrivateKey);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(m_privKeyField);
    keyRow->addWidget(m_choosePrivateKey);
    form->addRow(tr("Key file:"), keyRow);
    form->addRow(tr("Key password:"), m_privPass);
    return page;
}

// Blocks until the file dialog closes, starting it at the path already in the field. The path is
// just put into the field; the file is not opened or examined here.
void QuorNewConnectionSheet::chooseFile(QLineEdit* field, const QString& title)
{
    const QString path = QFileDialog::getOpenFileName(this, title, field->text());
    // A cancelled dialog gives an empty path, and the field then keeps its old text. A changed
    // path emits textChanged, so the sheet is checked as if the user had typed it.
    if (!path.isEmpty())
        field->setText(path);
}

void QuorNewConnectionSheet::setSheetTitle(const QString& title)
{
    m_sheetTitle->setText(title);
    setWindowTitle(title);
}

void QuorNewConnectionSheet::setModifyMode(bool modify)
{
    // The mode also decides in storeConnection whether the result is added or merged, so it must
    // be right before the sheet is accepted.
    m_modify = modify;
    controlTextDidChange();
}

QMessageBox* QuorNewConnectionSheet::duplicateAlert() const
{
    return m_duplicateAlert;
}

// Derives the state of the dependent controls from the four switches, so it can be called at any
// time and in any order. Fields are made read-only rather than disabled: their text is kept and
// can still be selected and copied.
void QuorNewConnectionSheet::updateEnabling()
{
    const bool proxy = m_useProxy->isChecked();
    for (QLineEdit* field : {m_proxyHostname, m_proxyPort, m_proxyUserid, m_proxyPassword})
        field->setReadOnly(!proxy);
    m_proxyProtocol->setEnabled(proxy);
    const bool ssl = m_useSSL->isChecked();
    m_useCertificate->setEnabled(ssl);
    m_usePrivateKey->setEnabled(ssl);
    // A certificate field needs both switches. With TLS off and the certificate switch ticked this
    // is false and the fields are locked, but the tick itself is kept, so turning TLS on again
    // unlocks them without another click.
    const bool certificate = ssl && m_useCertificate->isChecked();
    const bool key = ssl && m_usePrivateKey->isChecked();
    m_certField->setReadOnly(!certificate);
    m_certPassField->setReadOnly(!certificate);
    m_chooseCertificate->setEnabled(certificate);
    m_privKeyField->setReadOnly(!key);
    m_privPass->setReadOnly(!key);
    m_choosePrivateKey->setEnabled(key);
    // Toggling a switch emits no textChanged, so the check has to be started from here.
    controlTextDidChange();
}

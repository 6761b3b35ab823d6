// The profile side of the connection profile sheet: reading a profile into the controls, building
// one from them, the checks of every field and the accept and cancel actions.
#include "QRConnectionFields.h"
#include "QRFieldNote.h"
#include "QRServerGroupsPanel.h"
#include "QuorNewConnectionSheet.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// A profile without an encoding of its own, or with one not offered, shows UTF-8.
constexpr quint32 UTF8 = 4;

// A missing key, or a value that cannot be read as a switch, counts as off, so a sparse profile
// clears every switch it does not mention.
bool flag(const QVariantMap& profile, const QString& key)
{
    return UserDefaults::toBool(profile.value(key)).value_or(false);
}

// The proxy and TLS switches are stored as the texts "1" and "0", while connection() stores
// Invisible, Wallops, ServerMessages and AutoConnect as bools; readSwitches reads both kinds
// through flag().
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Holds back the error while the field is empty, so a sheet still being filled in does not
// complain about what has not been typed yet. fieldsAreValid does not use it, which is how
// accepting can report empty fields.
QString noteFor(const QString& value, const QString& error)
{
    return value.isEmpty() ? QString() : error;
}

} // namespace

void QuorNewConnectionSheet::readStrings(const QVariantMap& profile)
{
    // A missing key leaves the field as it is, except the proxy and TLS fields, which empty.
    const QList<std::pair<const char*, QLineEdit*>> kept{
        {"ConnectionName", m_connNameField}, {"IRCServerName", m_serverNameField}, {"Port", m_portField},
        {"NickName", m_nickField},           {"AlternateNickName", m_alternateNickField},
        {"UserName", m_userNameField},       {"Password", m_passField},
        {"RealName", m_realNameField},       {"CTCPUserinfo", m_ctcpUserinfo},
        {"CTCPFinger", m_ctcpFinger}};
    for (const auto& [key, field] : kept) {
        if (const std::optional<QString> text = UserDefaults::toString(profile.value(QString::fromLatin1(key))))
            field->setText(*text);
    }
    const QList<std::pair<const char*, QLineEdit*>> emptied{
        {"ProxyHostname", m_proxyHostname}, {"ProxyPort", m_proxyPort},
        {"ProxyUserid", m_proxyUserid},     {"ProxyPassword", m_proxyPassword},
        {"CertificatePath", m_certField},   {"CertificatePassword", m_certPassField},
        {"PrivateKeyPath", m_privKeyField}, {"PrivateKeyPassword", m_privPass}};
    // Set even when the key is missing, so filling the sheet a second time cannot carry a proxy
    // password or key path over from the profile shown before.
    for (const auto& [key, field] : emptied)
        field->setText(UserDefaults::toString(profile.value(QString::fromLatin1(key))).value_or(QString()));
    if (const std::optional<QString> text = UserDefaults::toString(profile.value(QStringLiteral("StartScript"))))
        m_startScriptView->setPlainText(*text);
    if (const std::optional<QString> text = UserDefaults::toString(profile.value(QStringLiteral("EndScript"))))
        m_endScriptView->setPlainText(*text);
}

void QuorNewConnectionSheet::readSwitches(const QVariantMap& profile)
{
    m_invisibleSwitch->setChecked(flag(profile, QStringLiteral("Invisible")));
    m_wallopsSwitch->setChecked(flag(profile, QStringLiteral("Wallops")));
    m_noticesSwitch->setChecked(flag(profile, QStringLiteral("ServerMessages")));
    m_autoConnectSwitch->setChecked(flag(profile, QStringLiteral("AutoConnect")));
    m_useProxy->setChecked(flag(profile, QStringLiteral("UseProxy")));
    m_useSSL->setChecked(flag(profile, QStringLiteral("UseSSL")));
    m_useCertificate->setChecked(flag(profile, QStringLiteral("UseCertificate")));
    m_usePrivateKey->setChecked(flag(profile, QStringLiteral("UsePrivateKey")));
    const qlonglong protocol = UserDefaults::toInteger(profile.value(QStringLiteral("ProxyProtocol"))).value_or(0);
    // The stored number is an index into the pop-up. The range is tested before narrowing to int,
    // so -1, or 3 in a list of three, falls back to the first protocol.
    m_proxyProtocol->setCurrentIndex(protocol >= 0 && protocol < m_proxyProtocol->count() ? int(protocol) : 0);
}

void QuorNewConnectionSheet::setConnection(const QVariantMap& profile)
{
    m_connectionID = profile.value(QStringLiteral("ConnectionID"));
    // No control shows this value; it is only held here so that connection() can hand it back
    // unchanged.
    m_tmpNotifies = profile.value(QStringLiteral("Notifies")).toByteArray();
    readStrings(profile);
    readSwitches(profile);
    const qlonglong indent = UserDefaults::toInteger(profile.value(QStringLiteral("TextIndent"))).value_or(0);
    // An indent of 0, or none, means the profile has no width of its own: the field then shows the
    // width from the preferences, or 0 when the sheet has no preferences.
    m_indentField->setText(QString::number(indent != 0 || !m_preferences ? indent : m_preferences->indentWidth()));
    const qlonglong encoding = UserDefaults::toInteger(profile.value(QStringLiteral("TextEncoding"))).value_or(UTF8);
    int item = m_textEncoding->findData(quint32(encoding));
    if (item < 0)
        item = m_textEncoding->findData(UTF8);
    // If even UTF-8 is not offered, findData gives -1, which would leave nothing selected and make
    // connection() store encoding 0; the first item is taken instead.
    m_textEncoding->setCurrentIndex(std::max(item, 0));
    updateEnabling();
}

// Does not check anything itself: it relies on acceptAction having passed the fields first.
// Server, ports, nicks and user name are trimmed, while the connection name, passwords, scripts
// and file paths are stored exactly as typed.
QVariantMap QuorNewConnectionSheet::connection() const
{
    QVariantMap profile;
    if (m_connectionID.isValid())
        profile.insert(QStringLiteral("ConnectionID"), m_connectionID);
    auto put = [&profile](const char* key, const QVariant& value) { profile.insert(QString::fromLatin1(key), value); };
    put("ConnectionName", m_connNameField->text());
    put("IRCServerName", m_serverNameField->text().trimmed());
    put("Port", m_portField->text().trimmed());
    put("NickName", m_nickField->text().trimmed());
    put("AlternateNickName", m_alternateNickField->text().trimmed());
    const QString userName = m_userNameField->text().trimmed();
    // A user name of nothing but spaces is empty after trimming, so it is stored as "Quor" too.
    put("UserName", userName.isEmpty() ? QStringLiteral("Quor") : userName);
    put("Password", m_passField->text());
    put("RealName", m_realNameField->text().isEmpty() ? tr("Quor User") : m_realNameField->text());
    put("UserServerName", QStringLiteral("*"));
    put("Invisible", m_invisibleSwitch->isChecked());
    put("Wallops", m_wallopsSwitch->isChecked());
    put("ServerMessages", m_noticesSwitch->isChecked());
    put("AutoConnect", m_autoConnectSwitch->isChecked());
    put("StartScript", m_startScriptView->toPlainText());
    put("EndScript", m_endScriptView->toPlainText());
    put("CTCPUserinfo", m_ctcpUserinfo->text());
    put("CTCPFinger", m_ctcpFinger->text());
    // A profile without the key gives a null array; an empty one that is not null is stored in its
    // place.
    put("Notifies", m_tmpNotifies.isNull() ? QByteArray("") : m_tmpNotifies);
    // Text that is not a number would silently become 0 here; fieldsAreValid refuses such text
    // before the sheet is accepted.
    put("TextIndent", m_indentField->text().trimmed().toLongLong());
    put("UseProxy", flagText(m_useProxy->isChecked()));
    put("ProxyHostname", m_proxyHostname->text().trimmed());
    put("ProxyPort", m_proxyPort->text().trimmed());
    // The index itself is stored, so the order of the protocol items is part of the stored format:
    // reordering them would change what existing profiles mean.
    put("ProxyProtocol", QString::number(m_proxyProtocol->currentIndex()));
    put("ProxyUserid", m_proxyUserid->text());
    put("ProxyPassword", m_proxyPassword->text());
    put("UseSSL", flagText(m_useSSL->isChecked()));
    put("UseCertificate", flagText(m_useCertificate->isChecked()));
    put("CertificatePath", m_certField->text());
    put("CertificatePassword", m_certPassField->text());
    put("UsePrivateKey", flagText(m_usePrivateKey->isChecked()));
    put("PrivateKeyPath", m_privKeyField->text());
    put("PrivateKeyPassword", m_privPass->text());
    // Widened to a signed 64-bit number, so a code above 2147483647 stays positive.
    put("TextEncoding", qlonglong(m_textEncoding->currentData().toUInt()));
    return profile;
}

// Refreshes the notes beside the fields and the state of the accept button from the current texts.
// It only advises: the binding check is fieldsAreValid, run on accept.
void QuorNewConnectionSheet::controlTextDidChange()
{
    if (!m_acceptButton)
        return;
    m_serverNote->setMessage(noteFor(m_serverNameField->text().trimmed(),
                                     QRConnectionFields::serverError(m_serverNameField->text().trimmed())));
    m_portNote->setMessage(noteFor(m_portField->text(), QRConnectionFields::portError(m_portField->text())));
    m_nickNote->setMessage(noteFor(m_nickField->text().trimmed(), QRConnectionFields::nickError(m_nickField->text().trimmed())));
    const QString alternate = m_alternateNickField->text().trimmed();
    m_alternateNickNote->setMessage(noteFor(alternate, QRConnectionFields::nickError(alternate)));
    // Not passed through noteFor, so userNameError alone decides what an empty user name shows.
    m_userNameNote->setMessage(QRConnectionFields::userNameError(m_userNameField->text().trimmed()));
    bool indentOK = false;
    const int indent = m_indentField->text().trimmed().toInt(&indentOK);
    // An empty field fails to parse and shows the message at once; "-2" parses but is refused by
    // the range test, and "0" passes.
    m_indentNote->setMessage(indentOK && indent >= 0 ? QString() : tr("The indent is a whole number of points, 0 or more."));
    m_proxyPortNote->setMessage(m_useProxy->isChecked()
                                    ? noteFor(m_proxyPort->text(), QRConnectionFields::proxyPortError(m_proxyPort->text()))
                                    : QString());
    // Only blankness counts here: a malformed port still leaves the button enabled and is caught
    // on accept. In modify mode the button stays enabled even with blank fields.
    bool filled = true;
    for (QLineEdit* field : {m_connNameField, m_serverNameField, m_portField, m_nickField, m_alternateNickField,
                             m_userNameField, m_realNameField})
        filled = filled && !field->text().trimmed().isEmpty();
    m_acceptButton->setEnabled(filled || m_modify);
}

// Runs every check and updates every note, then brings the user to the first failing field.
// Returns true only when no check gave an error.
bool QuorNewConnectionSheet::fieldsAreValid()
{
    // Empty fields say what they need now too; the first field that cannot work is shown.
    struct Check {
        QLineEdit* field;
        QRFieldNote* note;
        // Empty when the field passes.
        QString error;
    };
    const QString name = m_connNameField->text().trimmed();
    const QString alternate = m_alternateNickField->text().trimmed();
    bool indentOK = false;
    const int indent = m_indentField->text().trimmed().toInt(&indentOK);
    // The order decides which field gets the focus: with a bad port and a bad proxy port both
    // notes appear, but the port field is chosen. A blank alternate nick passes here, although a
    // new profile's accept button waits for one.
    const QList<Check> checks{
        {m_connNameField, m_nameNote, name.isEmpty() ? tr("Enter a name for this connection.") : QString()},
        {m_serverNameField, m_serverNote, QRConnectionFields::serverError(m_serverNameField->text().trimmed())},
        {m_portField, m_portNote, QRConnectionFields::portError(m_portField->text())},
        {m_nickField, m_nickNote, QRConnectionFields::nickError(m_nickField->text().trimmed())},
        {m_alternateNickField, m_alternateNickNote,
         alternate.isEmpty() ? QString() : QRConnectionFields::nickError(alternate)},
        {m_userNameField, m_userNameNote, QRConnectionFields::userNameError(m_userNameField->text().trimmed())},
        {m_indentField, m_indentNote,
         indentOK && indent >= 0 ? QString() : tr("The indent is a whole number of points, 0 or more.")},
        {m_proxyPort, m_proxyPortNote,
         m_useProxy->isChecked() ? QRConnectionFields::proxyPortError(m_proxyPort->text()) : QString()}};
    QLineEdit* first = nullptr;
    // No early exit at the first error, since later notes must still be set, or cleared of an old
    // message.
    for (const Check& check : checks) {
        check.note->setMessage(check.error);
        if (!check.error.isEmpty() && !first)
            first = check.field;
    }
    if (!first)
        return true;
    // The failing field may lie on a tab that is not in front, so its tab is raised before the
    // focus is set. When no tab contains the field, the current tab stays.
    for (int tab = 0; tab < m_connTabView->count(); ++tab) {
        if (m_connTabView->widget(tab)->isAncestorOf(first))
            m_connTabView->setCurrentIndex(tab);
    }
    first->setFocus();
    return false;
}

// Compares names exactly, so "Work" and "work" count as different. Without preferences there is
// nothing to compare with and no name is taken.
bool QuorNewConnectionSheet::nameIsTaken(const QString& name) const
{
    if (!m_preferences)
        return false;
    const std::optional<qlonglong> own = UserDefaults::toInteger(m_connectionID);
    for (const QVariantMap& profile : m_preferences->connections()) {
        // The profile being edited may keep its own name. The test of own comes first because two
        // empty optionals compare equal: without it, a new profile would skip any stored one whose
        // id cannot be read.
        if (own && UserDefaults::toInteger(profile.value(QStringLiteral("ConnectionID"))) == own)
            continue;
        if (profile.value(QStringLiteral("ConnectionName")).toString() == name)
            return true;
    }
    return false;
}

// The fields are checked before the name, so a blank name never reaches the duplicate test. Both
// refusals return without calling accept(), which keeps the sheet and its contents open.
void QuorNewConnectionSheet::acceptAction()
{
    if (!fieldsAreValid())
        return;
    // Taken untrimmed, as connection() stores it, so the comparison is made with the very text
    // that would be saved.
    const QString name = m_connNameField->text();
    if (nameIsTaken(name)) {
        QApplication::beep();
        if (m_duplicateAlert)
            m_duplicateAlert->deleteLater();
        m_duplicateAlert = new QMessageBox(QMessageBox::Warning, tr("Duplicate Connection Name"),
                                           tr("Connection with name \"%1\" already exists!").arg(name),
                                           QMessageBox::Ok, this);
        m_duplicateAlert->setInformativeText(tr("Use another name for this connection."));
        m_duplicateAlert->setAttribute(Qt::WA_DeleteOnClose);
        m_duplicateAlert->open();
        return;
    }
    accept();
}

void QuorNewConnectionSheet::cancelAction()
{
    reject();
}

void QuorNewConnectionSheet::showGroupsAction()
{
    auto* panel = new QRServerGroupsPanel(this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Only the two fields change; nothing is stored until the sheet is accepted. Passing the sheet
    // as context ends the connection if the sheet is destroyed first.
    connect(panel, &QRServerGroupsPanel::serverChosen, this, [this](const QString& server, const QString& port) {
        m_serverNameField->setText(server);
        m_portField->setText(port);
    });
    panel->open();
}

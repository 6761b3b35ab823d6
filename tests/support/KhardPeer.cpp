/*
 * Runs the khard command-line program on an address book folder chosen by the caller, with a
 * configuration written once by start(). Each later operation is a separate khard process that
 * run() launches and waits for, so contacts pass from one call to the next only through that
 * folder. newContact() returns the UID that show() and remove() take. m_errors holds the error
 * output of the latest run.
 */
#include "KhardPeer.h"

#include "Peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

std::unique_ptr<KhardPeer> KhardPeer::start(const QString& folder, QString* why)
{
    auto peer = std::unique_ptr<KhardPeer>(new KhardPeer);
    peer->m_program = Peers::findProgram(QStringLiteral("khard"));
    if (peer->m_program.isEmpty()) {
        *why = QStringLiteral("khard is not installed (scripts/deps installs it)");
        return nullptr;
    }
    // mkpath also succeeds when the folder exists, so an address book that already has contacts
    // can be used.
    if (!peer->m_dir.isValid() || !QDir().mkpath(folder)) {
        *why = QStringLiteral("no folder for khard's configuration");
        return nullptr;
    }
    peer->m_config = peer->m_dir.filePath(QStringLiteral("khard.conf"));
    QFile config(peer->m_config);
    if (!config.open(QIODevice::WriteOnly)) {
        *why = config.errorString();
        return nullptr;
    }
    // With /bin/false as editor, an attempt to edit interactively fails at once instead of waiting
    // for a user. Both values are filled in by one arg() call, so a "%2" in the folder's path
    // stays as it is.
    config.write(QStringLiteral("[addressbooks]\n[[quor]]\npath = %1\n"
                                "[general]\ndebug = no\ndefault_action = list\neditor = /bin/false\n"
                                "merge_editor = /bin/false\n"
                                "[contact table]\ndisplay = first_name\ngroup_by_addressbook = no\nreverse = no\n"
                                "show_nicknames = no\nshow_uids = yes\nsort = last_name\nlocalize_dates = no\n"
                                "preferred_phone_number_type = pref, cell, home\n"
                                "preferred_email_address_type = pref, work, home\n"
                                "[vcard]\n%2\npreferred_version = 3.0\n"
                                "search_in_source_files = no\nskip_unparsable = no\n")
                     .arg(folder, readmeConfigLine())
                     .toUtf8());
    // The file is closed, and so flushed, when config goes out of scope here, before a run() can
    // read it.
    return peer;
}

// Using the README's own line means the documented setting is the one khard runs with. Without a
// README or a matching line the result is empty, and start() carries on with a blank line in its
// place.
QString KhardPeer::readmeConfigLine()
{
    QFile readme(qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(QStringLiteral("^\\s*(private_objects\\s*=.*Quor-Nicks.*)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = line.match(QString::fromUtf8(readme.readAll()));
    return found.hasMatch() ? found.captured(1).trimmed() : QString();
}

// status is khard's exit code, or -1 when it did not start, crashed or ran past 60 seconds;
// whatever it printed is returned in each case.
QString KhardPeer::run(const QStringList& arguments, const QByteArray& input, int* status) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps khard away from the real user's home folder; the UTF-8 locale matches the decoding of
    // its output below.
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(m_program, QStringList{QStringLiteral("-c"), m_config} + arguments);
    process.write(input);
    // Signals the end of input; a khard reading to the end would otherwise wait until the time
    // limit.
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(60000);
    if (!ended)
        process.kill();
    m_errors = QString::fromUtf8(process.readAllStandardError());
    if (status)
        *status = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString KhardPeer::newContact(const QString& yaml) const
{
    int status = -1;
    const QString out = run({QStringLiteral("new"), QStringLiteral("-a"), QStringLiteral("quor")}, yaml.toUtf8(), &status);
    if (status != 0)
        return QString();
    // "UID: ab-12" in the output gives "ab-12". An empty result stands for a failed run or for
    // output without a UID.
    const QRegularExpressionMatch uid = QRegularExpression(QStringLiteral("UID: *(\\S+)")).match(out);
    return uid.hasMatch() ? uid.captured(1) : QString();
}

QString KhardPeer::show(const QString& uid) const
{
    // The exit status is dropped here, so a caller has only the returned text to judge by.
    return run({QStringLiteral("show"), QStringLiteral("-u"), uid});
}

bool KhardPeer::remove(const QString& uid) const
{
    int status = -1;
    // Standard input is empty, so no confirmation could be answered; --force does without one.
    run({QStringLiteral("remove"), QStringLiteral("--force"), QStringLiteral("-u"), uid}, {}, &status);
    return status == 0;
}

#pragma once
// khard, a vCard address book for the terminal, as a second program on a contacts folder: a
// configuration of its own (in a temporary folder) names folder as its one address book "quor"
// and holds the line the README gives khard's users (readmeConfigLine), which shows the
// X-QUOR-NICKS lines as the private object "Quor-Nicks". Each call runs khard and waits for its
// end. Main thread only.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class KhardPeer {
public:
    // Null with why set when khard is not installed or the configuration cannot be written.
    static std::unique_ptr<KhardPeer> start(const QString& folder, QString* why);
    // The khard.conf line of the README's contacts paragraph ("private_objects = ..."); empty when
    // the README gives none.
    static QString readmeConfigLine();

    // Runs khard with arguments (input on its standard input); its standard output, and its exit
    // status in status (-1 when it did not end in time).
    QString run(const QStringList& arguments, const QByteArray& input = {}, int* status = nullptr) const;
    // "khard new" from a contact template (YAML, as "khard template" prints it); the new card's UID,
    // empty on failure.
    QString newContact(const QString& yaml) const;
    // "khard show" of the card with that UID.
    QString show(const QString& uid) const;
    // "khard remove --force" of the card with that UID; false when khard failed.
    bool remove(const QString& uid) const;
    // What khard wrote to its standard error in its last run.
    QString errors() const { return m_errors; }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QString m_config;
    mutable QString m_errors;
};

/*
 * Keeps the people found in a folder of vCard files in memory and writes edits back to those
 * files. A reload parses the folder into the list of people and renews the file watches; it runs
 * on open(), after the book's own writes and removals, and once outside changes have settled.
 * Edits to an existing person don't trust the list: they find the card again in the file as it is
 * now, build new file contents and write those whole. The list is rebuilt on each reload, so ids,
 * not pointers or positions, are what lasts between calls. Failures answer false with a text in
 * *error.
 */
#include "AddressBook.h"

#include "AtomicFile.h"
#include "ContactStore.h"
#include "Paths.h"
#include "SysLog.h"
#include "VCardFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace {

const QString NicksProperty = QStringLiteral("X-QUOR-NICKS");
const QString PhotoProperty = QStringLiteral("PHOTO");

QString idOfCard(const VCardFile::Card& card, const QString& fileName, int index)
{
    const QString uid = card.uid();
    return uid.isEmpty() ? fileName + QLatin1Char('#') + QString::number(index) : uid;
}

// A nick is one word: no blank, comma (the separator of the stored list) or control character.
bool isStorableNick(const QString& nick)
{
    if (nick.isEmpty())
        return false;
    return std::none_of(nick.begin(), nick.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char(',') || c.category() == QChar::Other_Control;
    });
}

// The size is checked before opening, so an oversized file is never read into memory. *error is
// set on failure and left alone on success.
bool readWhole(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (file.size() > ContactStore::MaxFileSize) {
        *error = QObject::tr("%1 is too large to be a contact.").arg(QFileInfo(path).fileName());
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QObject::tr("%1 cannot be read: %2").arg(QFileInfo(path).fileName(), file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

// A company shows its organisation; a person shows first and last name, or the one that is
// present. The fallback tests the trimmed name, so a name of blanks counts as none.
QString AddressBookPerson::displayName() const
{
    QString name;
    if (company)
        name = organisation;
    else if (firstName.isEmpty() || lastName.isEmpty())
        name = firstName.isEmpty() ? lastName : firstName;
    else
        name = QStringLiteral("%1 %2").arg(firstName, lastName);
    // A card that names no one in N or ORG (a last name only used to show as nothing) still has
    // its formatted name.
    return name.trimmed().isEmpty() ? formattedName : name;
}

// Falls back to the e-mail address for a card without any usable name; the answer is still empty
// when that is missing too.
QString AddressBookPerson::nameForQuestion() const
{
    QString name = displayName().trimmed();
    if (name.isEmpty())
        name = email;
    return name;
}

// What an edit works on: the file as just read from disk and the index of the wanted card in it,
// -1 until locate() has matched one.
struct AddressBook::Located {
    QString path;
    VCardFile file;
    int card = -1;
};

AddressBook::AddressBook(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? Paths::contactsDir() : folder),
      m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, [this] {
        reload();
        Q_EMIT changed();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AddressBook::folderTouched);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &AddressBook::folderTouched);
}

AddressBook::~AddressBook() = default;

bool AddressBook::open(QString* error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = tr("The contacts folder %1 cannot be made.").arg(m_folder);
        return false;
    }
    reload();
    return true;
}

void AddressBook::folderTouched()
{
    // Starting a running timer begins its interval again, so a burst of folder and file events
    // ends in a single reload, SettleMs after the last of them.
    m_settle->start();
}

void AddressBook::reload()
{
    m_people.clear();
    QDir dir(m_folder);
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    // Sorted names give the people a stable order, which also decides who comes first when two
    // cards share an id.
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        if (!VCardFile::isCardFileName(name))
            continue;
        QByteArray bytes;
        QString error;
        if (!readWhole(dir.filePath(name), &bytes, &error)) {
            SysLog::log(QStringLiteral("Contacts: %1").arg(error));
            continue;
        }
        const VCardFile file = VCardFile::parse(bytes);
        for (int i = 0; i < file.cards().size(); ++i) {
            const VCardFile::Card& card = file.cards()[i];
            AddressBookPerson person;
            person.id = idOfCard(card, name, i);
            person.fileName = name;
            person.cardIndex = i;
            person.firstName = card.firstName();
            person.lastName = card.lastName();
            person.organisation = card.organisation();
            person.company = card.isCompany();
            person.formattedName = card.formattedName();
            // value(0) answers an empty string for a card without addresses, where indexing would
            // be out of range.
            person.email = card.emails().value(0);
            person.picture = card.photo().value_or(QByteArray());
            person.nicks = card.nicks();
            m_people.append(person);
        }
    }
    watchFiles();
}

void AddressBook::watchFiles()
{
    // A file replaced by a rename is a new file: watch what is there now.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    // Qt prints a warning when removePaths gets an empty list, as it would on the first load.
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!QFileInfo(m_folder).isDir())
        return;
    QStringList paths{m_folder};
    for (const AddressBookPerson& person : std::as_const(m_people)) {
        const QString path = QDir(m_folder).filePath(person.fileName);
        // Several cards may come from one file, whose path is wanted once.
        if (!paths.contains(path))
            paths.append(path);
    }
    m_watcher->addPaths(paths);
}

// With duplicate ids the first person in list order is the one found.
int AddressBook::indexOf(const QString& id) const
{
    for (int i = 0; i < m_people.size(); ++i)
        if (m_people[i].id == id)
            return i;
    return -1;
}

// The pointer goes into m_people and is dead after the next reload, which any successful edit or a
// settled folder change brings about; keep the id instead.
const AddressBookPerson* AddressBook::person(const QString& id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_people[i];
}

// Reads the person's file again, since it may have changed after the last reload, and compares ids
// rather than using the remembered cardIndex: a card with a UID that moved from position 2 to 1 is
// still found. The person's file name is taken from the list, so a card moved to another file is
// not found until a reload.
bool AddressBook::locate(const QString& id, Located* found, QString* error) const
{
    const AddressBookPerson* known = person(id);
    if (known) {
        found->path = QDir(m_folder).filePath(known->fileName);
        QByteArray bytes;
        if (QFileInfo::exists(found->path) && readWhole(found->path, &bytes, error)) {
            found->file = VCardFile::parse(bytes);
            const QList<VCardFile::Card>& cards = found->file.cards();
            for (int i = 0; i < cards.size(); ++i) {
                if (idOfCard(cards[i], known->fileName, i) == id) {
                    found->card = i;
                    return true;
                }
            }
        } else if (QFileInfo::exists(found->path)) {
            // The file exists but could not be read: readWhole's reason stays in *error instead of
            // the "no longer" text below.
            return false;
        }
    }
    *error = known ? tr("“%1” is no longer in the address book.").arg(known->nameForQuestion())
                   : tr("That person is no longer in the address book.");
    return false;
}

// The reload happens before changed() is emitted and before returning, so listeners and the caller
// already see the new contents. The watcher may report the same write and cause one more reload
// later.
bool AddressBook::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QString reason;
    if (!AtomicFile::writeWhole(path, bytes, &reason)) {
        *error = tr("%1 cannot be written: %2").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    reload();
    Q_EMIT changed();
    return true;
}

// All nicks are checked before the file is touched, so one bad nick leaves the card as it was.
// Blank entries are dropped silently.
bool AddressBook::setNicks(const QString& id, const QStringList& nicks, QString* error)
{
    QStringList kept;
    for (const QString& nick : nicks) {
        const QString trimmed = nick.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!isStorableNick(trimmed)) {
            *error = tr("“%1” cannot be a nick: a nick has no blank, comma or control character.").arg(trimmed);
            return false;
        }
        // Case-insensitive, the first spelling winning: "Bob", "bob", "rob" is stored as Bob and
        // rob.
        if (!kept.contains(trimmed, Qt::CaseInsensitive))
            kept.append(trimmed);
    }
    Located found;
    if (!locate(id, &found, error))
        return false;
    // One line a nick: what other vCard programs take as a list (khard shows and edits them as
    // one), where a comma-separated line would be one text to them.
    QList<QByteArray> lines;
    for (const QString& nick : std::as_const(kept))
        lines.append(NicksProperty.toLatin1() + ':' + nick.toUtf8());
    return writeFile(found.path, found.file.withProperty(found.card, NicksProperty, lines), error);
}

bool AddressBook::setPicture(const QString& id, const QByteArray& png, QString* error)
{
    Located found;
    if (!locate(id, &found, error))
        return false;
    QList<QByteArray> lines;
    if (!png.isEmpty()) {
        // The form follows the card's version: a data URI for 4.0, ENCODING=BASE64 for 2.1, and
        // ENCODING=b for anything else. ContactStore's photoData reads each of them. An empty png
        // leaves the list of lines empty.
        const QString version = found.file.cards()[found.card].version();
        if (version == QLatin1String("4.0"))
            lines.append("PHOTO:data:image/png;base64," + png.toBase64());
        else if (version == QLatin1String("2.1"))
            lines.append("PHOTO;ENCODING=BASE64;TYPE=PNG:" + png.toBase64());
        else
            lines.append("PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64());
    }
    return writeFile(found.path, found.file.withProperty(found.card, PhotoProperty, lines), error);
}

bool AddressBook::addPerson(const QString& firstName, const QString& lastName, const QString& email, QString* newId,
                            QString* error)
{
    const QString first = firstName.trimmed();
    const QString last = lastName.trimmed();
    const QString mail = email.trimmed();
    if (first.isEmpty() && last.isEmpty() && mail.isEmpty()) {
        *error = tr("A new person needs a first name, a last name or an e-mail address.");
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        *error = tr("The contacts folder %1 cannot be made.").arg(m_folder);
        return false;
    }
    // One value serves as UID, file name and the id handed back, so *newId finds the person
    // straight after the reload in writeFile().
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Trimming removes the separator left by a missing half: no first name and "Smith" joins to "
    // Smith" and becomes "Smith".
    QString formatted = QStringList{first, last}.join(QLatin1Char(' ')).trimmed();
    if (formatted.isEmpty())
        formatted = mail;
    const QByteArray br = "\r\n";
    QByteArray card = "BEGIN:VCARD" + br + "VERSION:3.0" + br;
    card += VCardFile::folded("UID:" + VCardFile::escapedText(uid), br);
    card += VCardFile::folded("FN:" + VCardFile::escapedText(formatted), br);
    // N puts the last name first, followed by three empty parts: Ann Smith gives "N:Smith;Ann;;;".
    // The semicolons between parts are added after escaping, so they remain separators.
    card += VCardFile::folded("N:" + VCardFile::escapedText(last) + ';' + VCardFile::escapedText(first) + ";;;", br);
    if (!mail.isEmpty())
        card += VCardFile::folded("EMAIL;TYPE=home:" + VCardFile::escapedText(mail), br);
    card += "END:VCARD" + br;
    const QString path = QDir(m_folder).filePath(uid + QStringLiteral(".vcf"));
    if (QFileInfo::exists(path)) {
        *error = tr("%1 exists already.").arg(path);
        return false;
    }
    if (!writeFile(path, card, error))
        return false;
    *newId = uid;
    return true;
}

bool AddressBook::removePerson(const QString& id, QString* error)
{
    Located found;
    if (!locate(id, &found, error))
        return false;
    // A file may hold other people's cards; it is deleted only when nothing but white space is
    // left without this one, and rewritten otherwise.
    const QByteArray rest = found.file.withoutCard(found.card);
    if (!rest.trimmed().isEmpty())
        return writeFile(found.path, rest, error);
    if (!QFile::remove(found.path)) {
        *error = tr("%1 cannot be removed.").arg(QFileInfo(found.path).fileName());
        return false;
    }
    // Deleting bypasses writeFile(), so its reload and signal are repeated here in the same order.
    reload();
    Q_EMIT changed();
    return true;
}

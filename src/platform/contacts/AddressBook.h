#pragma once
// The contacts folder as the Address Book window edits it: the people of its vCard files, and
// the edits the window makes (a person's nicks and picture, a new person, a deleted person). The
// engine reads the same folder through ContactStore; both read cards with VCardFile.
//
// Every edit reads the person's file again, finds the person in it by UID (a card without one by
// its place in the file), changes only the lines of what it edits and replaces the file
// atomically, so a change another program made in between is kept, as is every line this code
// does not understand. The folder is watched: a change by anyone re-reads it and emits
// changed(). A person is known by id(): the card's UID, which stays the same across re-reads and
// other programs' edits. Main thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

struct AddressBookPerson {
    QString id;       // the UID, or "<file>#<n>" for a card without one
    QString fileName; // in the folder
    int cardIndex = 0;
    QString firstName;
    QString lastName;
    QString organisation;
    bool company = false;
    QString formattedName;
    QString email;      // the first e-mail address
    QByteArray picture; // as stored (JPEG, PNG ...); empty without one
    QStringList nicks;

    // The name a list shows: a company's organisation; else the first and the last name ("%1 %2",
    // either alone when the other is missing); the card's FN when these give nothing.
    QString displayName() const;
    // The name to ask about when deleting: displayName(), else the e-mail address.
    QString nameForQuestion() const;
};

class AddressBook : public QObject {
    Q_OBJECT
public:
    // How long after a change the folder is read again, to take a burst of writes at once.
    static constexpr int SettleMs = 60;

    // The book over folder (default Paths::contactsDir()).
    explicit AddressBook(const QString& folder = QString(), QObject* parent = nullptr);
    ~AddressBook() override;

    QString folder() const { return m_folder; }
    // Makes the folder when it is missing and watches it; false with error set when it cannot.
    bool open(QString* error);
    // Reads the folder again now.
    void reload();

    // Files in name order, cards in file order.
    const QList<AddressBookPerson>& people() const { return m_people; }
    int indexOf(const QString& id) const;
    const AddressBookPerson* person(const QString& id) const;

    // The edits. Each returns false with error set (and leaves the files as they were) when the
    // person is no longer there or the file cannot be written; on success the folder is read
    // again and changed() emitted before it returns.
    bool setNicks(const QString& id, const QStringList& nicks, QString* error);
    bool setPicture(const QString& id, const QByteArray& png, QString* error);
    // A new card "<uid>.vcf" (vCard 3.0); newId is its id.
    bool addPerson(const QString& firstName, const QString& lastName, const QString& email, QString* newId,
                   QString* error);
    // Removes the person's card: the file when it held only that card.
    bool removePerson(const QString& id, QString* error);

Q_SIGNALS:
    // The folder was read again after a change (by this object or by another program).
    void changed();

private:
    struct Located;
    bool locate(const QString& id, Located* found, QString* error) const;
    bool writeFile(const QString& path, const QByteArray& bytes, QString* error);
    void watchFiles();
    void folderTouched();

    const QString m_folder;
    QList<AddressBookPerson> m_people;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;
};

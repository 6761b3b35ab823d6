#pragma once
// Folders that refuse writes the way a user's machine does, made by the test itself (it runs as
// root): a small tmpfs mounted on a fresh folder and filled to the last byte, and a folder bound
// read-only over itself. Each is unmounted when it goes. Where the system refuses the mount (no
// right to mount) isMounted() is false and whyNot() says why: the test skips with it.

#include <QString>
#include <QTemporaryDir>

class FullDisk {
public:
    // A tmpfs of size bytes on a new folder, empty and not yet full.
    explicit FullDisk(qint64 size = 64 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // The mounted folder.
    QString path() const { return m_dir.path(); }

    // Takes every free byte with a filler file (".filler"); true once a write was refused for
    // want of space.
    bool fill();
    // Removes the filler: the disk has room again.
    void makeRoom();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

class ReadOnlyFolder {
public:
    // Binds folder over itself read-only (it must exist); what it holds stays readable.
    explicit ReadOnlyFolder(const QString& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // Writable again (the bind mount removed).
    void release();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_whyNot;
};

#pragma once
// Writing a file whole: the new content goes to a temporary file beside the target, and only once
// every write, the flush and the sync to disk have succeeded does that file take the target's
// place. On any failure the temporary file is removed and the target keeps its old content, byte
// for byte; the reason (the system's text, "No space left on device") is kept for the caller.
// Every file the program writes whole goes through here.
//
// QSaveFile alone is not enough: with Qt 6.4 a buffered write that fails when the buffer is
// flushed at commit() is not noticed, and commit() puts the short file in the target's place.
// Here the file is written unbuffered and each step is checked.
//
// One object per write, on one thread; objects on different threads are independent.

#include <QByteArrayView>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <optional>

class AtomicFile {
public:
    explicit AtomicFile(const QString& path);
    // A write neither committed nor cancelled is cancelled.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file beside the target (the target's folder must exist and take it),
    // with the given permissions when set. False with errorString() when it cannot be made.
    bool open(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // Appends bytes. False when they were not all written: the write is then cancelled, and
    // every later write() and commit() fails with the first reason.
    bool write(QByteArrayView bytes);
    // Syncs the new content to disk and puts it in the target's place. False, the target
    // untouched, when anything failed since open() or fails now.
    bool commit();
    // Drops what was written; the target is untouched.
    void cancel();

    // Why the last step failed; empty while nothing failed.
    QString errorString() const { return m_error; }

    // The whole write in one call: true once path holds exactly bytes; false with the reason in
    // *reason (when given) and the old file kept.
    static bool writeWhole(const QString& path, QByteArrayView bytes, QString* reason = nullptr,
                           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

private:
    bool fail(const QString& reason);

    QSaveFile m_file;
    QString m_error;
    bool m_open = false;
};

#pragma once
// The update service's answer: a property-list dictionary with "ArchiveName" (the archive's file
// name), "Revision" (the offered build, read as an integer) and "Version" (the version shown to
// the user). A value type; any thread.

#include <QByteArray>
#include <QString>
#include <optional>

class QRVersionAnswer {
public:
    // More than an answer ever needs is no answer.
    static constexpr qsizetype MaxBytes = 64 * 1024;

    // The answer in data (an XML or binary property list holding a dictionary with a number or a
    // text under "Revision"); nullopt with *why set for anything else.
    static std::optional<QRVersionAnswer> fromData(const QByteArray& data, QString* why = nullptr);

    QString archiveName() const { return m_archiveName; }
    QString version() const { return m_version; }
    int revision() const { return m_revision; }
    // True when the answer names an archive (a missing or blank "ArchiveName" names none).
    bool hasArchive() const { return !m_archiveName.trimmed().isEmpty(); }
    // True when the offered build is newer than buildRevision.
    bool isNewerThan(int buildRevision) const { return m_revision > buildRevision; }

    QRVersionAnswer() = default;
    QRVersionAnswer(const QString& archiveName, int revision, const QString& version)
        : m_archiveName(archiveName), m_revision(revision), m_version(version)
    {
    }

private:
    QString m_archiveName;
    int m_revision = 0;
    QString m_version;
};

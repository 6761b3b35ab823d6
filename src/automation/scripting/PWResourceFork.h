#pragma once
// The resources stored beside a file's data: each resource (a four-character type, a 16-bit ID and
// a name of at most 255 bytes) is the extended attribute "user.quor.<type>.<id>" of the file, its
// name the attribute "user.quor.<type>.<id>.name". Where the file system refuses extended
// attributes (or one this large), the file's resources go to the side file ".<file name>.rsrc"
// in the same folder instead; readers look in both. Compiled scripts are stored as the resource
// 'scpt' 128 of a script file. Any thread; one object is used by one thread at a time.
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class PWResourceFork {
public:
    // The file's resources for reading: null when the file does not exist or has no resources.
    static std::unique_ptr<PWResourceFork> resourceForkForReadingAtPath(const QString& path);
    // For writing: the file is made (empty) when missing; null when that fails.
    static std::unique_ptr<PWResourceFork> resourceForkForWritingAtPath(const QString& path);

    // A copy of the resource's bytes; nullopt when there is none.
    std::optional<QByteArray> dataForType(quint32 type, qint16 id) const;
    std::optional<QByteArray> dataForType(quint32 type, const QString& name) const;
    // Replaces any resource of that type and ID with data under name. False when the name does
    // not fit (more than 255 bytes of UTF-8) or nothing could store it.
    bool addData(const QByteArray& data, quint32 type, qint16 id, const QString& name);
    // The same under a new ID of the type (the lowest free one from 128): the ID, or nullopt
    // when the data could not be stored or the type has no free ID. An empty name is logged.
    std::optional<qint16> addData(const QByteArray& data, quint32 type, const QString& name);
    // True when the resource is gone (also when there was none).
    bool removeType(quint32 type, qint16 id);
    std::optional<QString> nameOfResourceType(quint32 type, qint16 id) const;
    std::optional<qint16> idOfResourceType(quint32 type, const QString& name) const;
    // The types that have at least one resource, each once, in ascending order.
    QList<quint32> everyResourceType() const;

    // Shorthands for one read or write.
    static std::optional<QByteArray> dataForType(const QString& path, quint32 type, qint16 id);
    static bool addData(const QString& path, const QByteArray& data, quint32 type, qint16 id, const QString& name);

    // The side file of path.
    static QString sideFilePath(const QString& path);
    // The attribute name of a resource.
    static QByteArray attributeName(quint32 type, qint16 id);

    static constexpr int MaxNameBytes = 255;

private:
    struct Resource {
        quint32 type = 0;
        qint16 id = 0;
        QString name;
        QByteArray data;
    };
    explicit PWResourceFork(const QString& path) : m_path(path) {}
    QList<Resource> attributeResources(bool withData) const;
    QList<Resource> sideResources() const;
    bool writeSideResources(const QList<Resource>& resources) const;
    QList<Resource> allResources(bool withData) const;

    QString m_path;
};

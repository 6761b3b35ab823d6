/*
 * Makes repeatable test content and carries it to and from disk, so that a test can compare a
 * received file with its source.
 */
#include "DCCTestSupport.h"

#include <QFile>
#include <QRandomGenerator>

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure repeats.
    QRandomGenerator generator(12345);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // An unopened file reads as empty, just like a file of no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

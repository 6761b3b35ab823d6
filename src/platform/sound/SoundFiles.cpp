/*
 * Turns a sound's name into the path of a file, and lists the sound files of a folder or tree. A
 * lookup first refuses names that are not plain, then expands the name into candidate file names
 * and tries them in one place after another until the first hit. The two flat folders are probed
 * file by file; the system trees are walked whole, so they come last. The extension list serves
 * both as the filter for listings and as the order of preference in lookups.
 */
#include "SoundFiles.h"

#include "Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace SoundFiles {

QStringList extensions()
{
    return {QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("flac"),
            QStringLiteral("oga"), QStringLiteral("ogg"), QStringLiteral("opus")};
}

bool hasSoundExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot does not count: ".wav" has its dot at 0 and is refused, while "a.WAV" passes
    // as "wav".
    return dot > 0 && extensions().contains(fileName.mid(dot + 1).toLower());
}

QString nameFilter()
{
    QStringList patterns;
    for (const QString& extension : extensions())
        patterns.append(QStringLiteral("*.") + extension);
    return patterns.join(QLatin1Char(' '));
}

QString userFolder()
{
    return Paths::appSupportDir() + QStringLiteral("/Sounds");
}

bool ensureUserFolder()
{
    return Paths::ensureDir(userFolder());
}

QString resourcesFolder()
{
    return Paths::resourcesDir() + QStringLiteral("/Sounds");
}

QStringList systemTrees()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList trees;
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid in the base-directory rules and ignored.
        if (QDir::isAbsolutePath(dir))
            trees.append(QDir::cleanPath(dir) + QStringLiteral("/sounds"));
    }
    // Keeps the first of equal entries, so precedence holds; cleanPath has already made
    // "/usr/share/" and "/usr/share" equal.
    trees.removeDuplicates();
    return trees;
}

QStringList namesIn(const QString& folder)
{
    QStringList names;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& entry : entries)
        if (hasSoundExtension(entry))
            names.append(entry);
    return names;
}

QStringList filesUnder(const QString& tree)
{
    QStringList files;
    QDirIterator it(tree, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (hasSoundExtension(it.fileName()))
            files.append(file);
    }
    // The iterator promises no order; sorting makes findDeep's choice among equal file names
    // repeatable.
    files.sort();
    return files;
}

bool isPlainName(const QString& name)
{
    // find() appends the name to a folder's path, where a slash could lead out of that folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

namespace {

// The file names that name may stand for, best first.
QStringList candidatesFor(const QString& name)
{
    if (hasSoundExtension(name))
        return {name};
    QStringList candidates;
    // "bell.v2" ends in no accepted extension, so it becomes "bell.v2.wav" and so on. The endings
    // added are lower case.
    for (const QString& extension : extensions())
        candidates.append(name + QLatin1Char('.') + extension);
    return candidates;
}

QString findFlat(const QString& folder, const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QString file = folder + QLatin1Char('/') + candidate;
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

QString findDeep(const QString& tree, const QStringList& candidates)
{
    if (!QFileInfo(tree).isDir())
        return QString();
    const QStringList files = filesUnder(tree);
    // Candidates form the outer loop, so extension order outranks path order: for "bell",
    // b/bell.wav wins over a/bell.oga.
    for (const QString& candidate : candidates)
        for (const QString& file : files)
            if (QFileInfo(file).fileName() == candidate)
                return file;
    return QString();
}

} // namespace

QString find(const QString& name)
{
    if (!isPlainName(name))
        return QString();
    const QStringList candidates = candidatesFor(name);
    // The folder outranks the extension: a user's bell.opus hides a bell.wav in the resources.
    for (const QString& folder : {userFolder(), resourcesFolder()}) {
        const QString file = findFlat(folder, candidates);
        if (!file.isEmpty())
            return file;
    }
    for (const QString& tree : systemTrees()) {
        const QString file = findDeep(tree, candidates);
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

} // namespace SoundFiles

// Reading and writing the versioned script data files, with the damaged-file and failed-save reports.
#include "QRScriptDataFile.h"
#include "Paths.h"
#include "PropertyList.h"
#include "QRUserParser.h"
#include "SysLog.h"
#include "UserDefaults.h"
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace QRScriptDataFile {

void report(const QString& text)
{
    SysLog::log(text);
    QRUserParser::sharedUserParser()->displayLine(text, {}, nullptr);
}

std::optional<QVariantList> read(const QString& path, const QString& what, bool* blocked)
{
    if (blocked)
        *blocked = false;
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. The second test sends
    // such a link on to the read, where it is handled as unreadable instead of as a missing file.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(path, &error);
    if (root && root->typeId() == QMetaType::QVariantList)
        return root->toList();
    const QString reason = root ? QStringLiteral("its top level is not an array") : error;
    const QString keptAs = UserDefaults::setAsideDamagedFile(path);
    if (keptAs.isEmpty()) {
        if (blocked)
            *blocked = true;
        report(QStringLiteral("%1: %2 cannot be read (%3) and could not be moved aside; it will not be "
                              "overwritten.").arg(what, path, reason));
    } else {
        report(QStringLiteral("%1: %2 cannot be read (%3); it was kept as %4.").arg(what, path, reason, keptAs));
    }
    return std::nullopt;
}

// A version that yields no number counts as 0 and so as old.
bool isOldVersion(const QVariant& version)
{
    float stored = 0.0f;
    switch (version.typeId()) {
    case QMetaType::QString: {
        // The leading number of the text: digits with at most one point.
        const QString text = version.toString().trimmed();
        qsizetype end = 0;
        bool point = false;
        // Stops at the second point or the first other character: "1.1 beta" gives 1.1, "1.0.3"
        // gives 1.0, and "v1.1" gives an empty text, which toFloat() turns into 0.
        while (end < text.size() && (text.at(end).isDigit() || (text.at(end) == u'.' && !point))) {
            point = point || text.at(end) == u'.';
            ++end;
        }
        stored = text.left(end).toFloat();
        break;
    }
    case QMetaType::Bool:
        stored = version.toBool() ? 1.0f : 0.0f;
        break;
    default:
        stored = version.canConvert<double>() ? version.toFloat() : 0.0f;
    }
    // Both sides must be float. 1.1f is slightly above the double 1.1, so comparing against a
    // double would make a current file look old and have it rewritten.
    return 1.1f > stored;
}

Layout layoutOf(const QVariantList& array)
{
    // The default Layout applies: records from element 0, old layout.
    if (array.isEmpty() || array.first().typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap head = array.first().toMap();
    if (!head.contains(QStringLiteral("Version")))
        return {};
    return {1, isOldVersion(head.value(QStringLiteral("Version")))};
}

std::optional<Records> readRecords(const QString& path, const QString& what, QMutex& saveMutex, bool& writeBlocked)
{
    // A local flag, so that the store's own one is touched only under its mutex. A later
    // successful read does not clear writeBlocked.
    bool blocked = false;
    std::optional<QVariantList> array = read(path, what, &blocked);
    if (blocked) {
        QMutexLocker lock(&saveMutex);
        writeBlocked = true;
    }
    if (!array)
        return std::nullopt;
    // Worked out before the array is moved into the result.
    const Layout layout = layoutOf(*array);
    return Records{std::move(*array), layout};
}

QVariantMap header()
{
    return {{QStringLiteral("Version"), QString::fromLatin1(CurrentVersion)}};
}

bool write(const QString& path, const QVariantList& array, const QString& what)
{
    // The file may be the first in its folder, which then has to exist before the write.
    Paths::ensureDir(QFileInfo(path).absolutePath());
    QString error;
    if (PropertyList::writeXmlFile(path, array, &error))
        return true;
    report(QStringLiteral("%1: could not save %2 (%3); the file keeps its previous content.").arg(what, path, error));
    return false;
}

QString keepCopy(const QString& path, const QString& what)
{
    const QString target = Paths::freeSidePath(path, QStringLiteral("before"));
    if (target.isEmpty())
        return {};
    if (QFile::copy(path, target))
        return target;
    report(QStringLiteral("%1: could not keep a copy of %2 before rewriting it.").arg(what, path));
    return {};
}

// The result of save is not used; after a failed save the file still has the old layout, so the
// next load tries the upgrade again.
void keepUnusedThenSave(const QString& path, const QString& what, int dropped, const QString& records,
                        const QString& why, bool upgrade, const std::function<bool()>& save)
{
    QString keptAs;
    if (dropped > 0) {
        // What could not be used stays in a copy of the file: a later save drops it from the file.
        keptAs = keepCopy(path, what);
        if (!keptAs.isEmpty())
            report(QStringLiteral("%1: %2 %3 of %4 could not be used (%5); the file as it was is kept as %6.")
                       .arg(what).arg(dropped).arg(records, path, why, keptAs));
    }
    // With nothing dropped the upgrade needs no copy. With 2 records dropped and no copy made,
    // saving would destroy the only text of those 2, so the old file is left alone.
    if (upgrade && (dropped == 0 || !keptAs.isEmpty()))
        save();
}

// Callers hold the mutex that guards the flag they pass as blocked, as saveEvents() does.
bool maySave(const QString& path, const QString& what, bool blocked, const QString& contents)
{
    if (!blocked)
        return true;
    report(QStringLiteral("%1: %2 is damaged and could not be moved aside; the %3 are not saved over it.")
               .arg(what, path, contents));
    return false;
}

} // namespace QRScriptDataFile

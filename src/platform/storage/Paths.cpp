/*
 * Works out where the program keeps its files on Linux and turns given paths and names into usable
 * ones. The per-user folders come from the XDG variables, with defaults under the home folder. The
 * program's own folders all start from treeDir(), and isInstalled() decides which of two layouts
 * lies below it. Results are computed from the environment and the file system at each call, so a
 * changed variable takes effect at the next one. Several functions report failure as an empty
 * string, which callers have to test; ensureDir() is the one that creates folders.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kAppFolder = QStringLiteral("Quor");

// The installed layout's folders, relative to the prefix (the parent of the program's folder),
// as the install rules lay them out (the top CMakeLists.txt defines them: GNUInstallDirs'
// choices + "/quor").
const QString kInstalledDataDir = QStringLiteral(QUOR_INSTALL_DATADIR);
const QString kInstalledLibDir = QStringLiteral(QUOR_INSTALL_LIBDIR);
const QString kInstalledLibexecDir = QStringLiteral(QUOR_INSTALL_LIBEXECDIR);

QString homeDir()
{
    return QDir::homePath();
}

// An XDG base directory: the variable when it holds an absolute path (relative values are
// invalid and ignored, as the base-directory rules say), else the default under home.
QString xdgDir(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeDir() + QLatin1Char('/') + fallbackUnderHome);
}

QString executablePath()
{
    // applicationFilePath() needs an application object, so the kernel's link to the running
    // program serves calls made before one exists.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString homeOfUser(const QString& user)
{
    const QByteArray name = user.toLocal8Bit();
    // sysconf() gives -1 when the system states no limit, hence the fixed size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is not an error to getpwnam_r(): it returns 0 and leaves found null, so both
    // are tested. The folder's name lies inside buffer and must be decoded before buffer is
    // destroyed.
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// Cuts s to at most maxBytes of UTF-8 without splitting a character (or a surrogate pair).
QString truncateUtf8(const QString& s, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char32_t c = s.at(i).isHighSurrogate() && i + 1 < s.size()
            ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1))
            : s.at(i).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const qsizetype len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // With a limit of 4, "aé€" takes 1 + 2 bytes, and the 3 of "€" would make 6, so "aé" is
        // kept.
        if (bytes + len > maxBytes)
            break;
        bytes += len;
        i += units;
    }
    return s.left(i);
}

// Resolves an absolute path the way open(2) would walk it: components in order, ".." taking
// the parent of what was resolved so far, symbolic links replaced by their targets (followed
// even when they dangle). Components that do not exist are kept as written. Empty on a loop.
QString resolvePath(const QString& absolutePath)
{
    constexpr int kMaxLinks = 40; // Linux's MAXSYMLINKS
    QStringList pending = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList resolved;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        // Links before this point are already replaced, so ".." leaves the link's target, not the
        // folder that holds the link. At the root it has no effect.
        if (part == QLatin1String("..")) {
            if (!resolved.isEmpty())
                resolved.removeLast();
            continue;
        }
        const QString candidate = QLatin1Char('/') + (resolved + QStringList{part}).join(QLatin1Char('/'));
        struct stat st {};
        // lstat() looks at the link itself, where stat() would follow it and hide that it is one.
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0) {
            resolved.append(part);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved.append(part);
            continue;
        }
        if (++links > kMaxLinks)
            return {};
        // Some file systems report size 0 for a link, so PATH_MAX stands in. readlink() writes no
        // terminating zero; its return value is the only length.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(QFile::encodeName(candidate).constData(), target.data(),
                                     target.size() - 1);
        if (n < 0)
            return {};
        const QString linkTarget = QFile::decodeName(QByteArray(target.data(), n));
        if (linkTarget.startsWith(QLatin1Char('/')))
            resolved.clear();
        // The link's own name never entered resolved, so a relative target starts from the link's
        // folder. For "/a/link/x" with link pointing to "../b", pending becomes "..", "b", "x" and
        // the result is "/b/x".
        pending = linkTarget.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return QLatin1Char('/') + resolved.join(QLatin1Char('/'));
}

QString absolute(const QString& path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

} // namespace

namespace Paths {

QString appSupportDir()
{
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kAppFolder;
}

QString configDir()
{
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + kAppFolder;
}

QString preferencesFile()
{
    return configDir() + QStringLiteral("/Preferences.plist");
}

QString crashReporterSettingsFile()
{
    return configDir() + QStringLiteral("/QuorCrashReporter.plist");
}

QString documentsDir()
{
    const QString home = homeDir();
    const QString fallback = QDir::cleanPath(home + QStringLiteral("/Documents"));
    // As xdg-user-dir answers: the variable of the environment, unless the file sets it.
    QString found = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (!QDir::isAbsolutePath(found))
        found.clear();
    // A missing or unreadable file is no error; the variable's value or the default then stands.
    QFile file(xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/user-dirs.dirs"));
    const bool readable = file.open(QIODevice::ReadOnly);
    // Lines of the form XDG_DOCUMENTS_DIR="$HOME/Documents" or ="/absolute/path" (the only two
    // forms xdg-user-dirs writes and reads); the last one wins, as the shell that sources the
    // file would have it.
    while (readable && !file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QLatin1String key("XDG_DOCUMENTS_DIR=");
        if (!line.startsWith(key))
            continue;
        QString value = line.mid(key.size());
        // The length test rejects a lone quote, which would otherwise count as both the opening
        // and the closing one.
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
            continue;
        // The shell's backslash escapes inside double quotes.
        QString unquoted;
        // The loop leaves out the outer quotes. A backslash just before the closing quote is kept
        // as it is, because skipping it would step onto that quote.
        for (qsizetype i = 1; i + 1 < value.size(); ++i) {
            if (value.at(i) == QLatin1Char('\\') && i + 2 < value.size())
                ++i;
            unquoted += value.at(i);
        }
        value = unquoted;
        // The character after "$HOME" must be a slash or the end, so "$HOMEX/Docs" is not taken as
        // the home folder. A line in neither form leaves the earlier answer in place.
        if (value.startsWith(QLatin1String("$HOME")) && (value.size() == 5 || value.at(5) == QLatin1Char('/')))
            found = home + value.mid(5);
        else if (value.startsWith(QLatin1Char('/')))
            found = value;
    }
    // The home folder itself is how xdg-user-dirs says "no documents folder": keep the default.
    if (found.isEmpty() || QDir::cleanPath(found) == QDir::cleanPath(home))
        return fallback;
    return QDir::cleanPath(found);
}

QString expandFolder(const QString& path)
{
    const QLatin1String documents("~/Documents");
    // "~/Documents/a" follows the user's configured documents folder, while "~/Documents2" is
    // merely a name that starts alike and goes to expandTilde().
    if (path.startsWith(documents)
        && (path.size() == documents.size() || path.at(documents.size()) == QLatin1Char('/')))
        return documentsDir() + path.mid(documents.size());
    return expandTilde(path);
}

QString crashReportsDir()
{
    return appSupportDir() + QStringLiteral("/CrashReports");
}

QString scriptsDir()
{
    return appSupportDir() + QStringLiteral("/Scripts");
}

QString contactsDir()
{
    return appSupportDir() + QStringLiteral("/Contacts");
}

QString treeDir()
{
    const QString override = qEnvironmentVariable("QUOR_TREE_DIR");
    if (!override.isEmpty() && QDir::isAbsolutePath(override))
        return QDir::cleanPath(override);
    const QString exe = executablePath();
    if (exe.isEmpty())
        return {};
    // The tree is the parent of the program's folder: "/opt/x/bin/prog" gives "/opt/x".
    return QDir::cleanPath(QFileInfo(exe).absolutePath() + QStringLiteral("/.."));
}

bool isInstalled()
{
    // A tree named by the variable counts as not installed, whatever it contains.
    const QString override = qEnvironmentVariable("QUOR_TREE_DIR");
    if (!override.isEmpty() && QDir::isAbsolutePath(override))
        return false;
    const QString tree = treeDir();
    // A "Resources" folder in the tree outweighs the installed data folder, and with neither
    // present the answer is also no.
    return !tree.isEmpty() && !QFileInfo(tree + QStringLiteral("/Resources")).isDir()
        && QFileInfo(tree + QLatin1Char('/') + kInstalledDataDir).isDir();
}

QString resourcesDir()
{
    return treeDir() + (isInstalled() ? QLatin1Char('/') + kInstalledDataDir : QStringLiteral("/Resources"));
}

QString plugInsDir()
{
    // Installed, the plug-ins sit below the library folder; otherwise they sit directly in the
    // tree, not under its "lib".
    return (isInstalled() ? modulesDir() : treeDir()) + QStringLiteral("/PlugIns");
}

QString preferencePanesDir()
{
    return (isInstalled() ? modulesDir() : treeDir()) + QStringLiteral("/PreferencePanes");
}

QString modulesDir()
{
    return treeDir() + (isInstalled() ? QLatin1Char('/') + kInstalledLibDir : QStringLiteral("/lib"));
}

QString libexecDir()
{
    return treeDir() + (isInstalled() ? QLatin1Char('/') + kInstalledLibexecDir : QStringLiteral("/libexec"));
}

QString expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~user/x" the slash is at 5, so the name is the 4 characters after the tilde and rest is
    // "/x". Without a slash, everything after the tilde is the name.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const QString home = user.isEmpty() ? homeDir() : homeOfUser(user);
    // An unknown user leaves the path unchanged, tilde included.
    if (home.isEmpty())
        return path;
    // "~/" on a home of "/" must not give "//".
    return (home == QLatin1String("/") && !rest.isEmpty()) ? rest : home + rest;
}

QString freeSidePath(const QString& path, const QString& tag)
{
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // exists() follows links and reports a dangling one as absent, so links are tested separately.
    // Taken names get "-2", "-3" and so on up to "-1000", after which the result is empty.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000)
            return {};
        target = base + QLatin1Char('-') + QString::number(n);
    }
    return target;
}

bool ensureDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The result of mkpath() is not needed: the check below also accepts a folder that was already
    // there and refuses a plain file of that name.
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

QString safeFileName(const QString& name, qsizetype maxBytes)
{
    QString plain = name;
    plain.remove(QChar(0));
    const QStringList parts = plain.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString base = parts.isEmpty() ? QString() : parts.last();
    qsizetype dots = 0;
    // Dropping the leading dots turns ".." into "_" and "../.profile" into "profile", so the
    // result is neither a step upwards nor a hidden file.
    while (dots < base.size() && base.at(dots) == QLatin1Char('.'))
        ++dots;
    // 255 bytes is the usual Linux limit for one name. A limit too small for the first character
    // leaves nothing, and "_" is returned.
    base = truncateUtf8(base.mid(dots), std::clamp<qsizetype>(maxBytes, 1, 255));
    return base.isEmpty() ? QStringLiteral("_") : base;
}

bool isInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    // Both sides are resolved, so a link inside the folder that leads out of it does not count as
    // inside.
    const QString root = resolvePath(absolute(folder));
    const QString target = resolvePath(absolute(path));
    if (root.isEmpty() || target.isEmpty() || target == root)
        return false;
    // The closing slash keeps "/a/bc" from counting as inside "/a/b"; a root of "/" already has
    // it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return target.startsWith(prefix);
}

} // namespace Paths

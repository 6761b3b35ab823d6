/*
 * Keeps preferences in two maps, one filled from the property-list file and one of registered
 * defaults, and reads the first before the second. The constructor loads the file; after that
 * setObject() and removeObjectForKey() change only memory and mark it dirty, and synchronize()
 * writes a snapshot of the stored map. Two mutexes split the work: m_mutex covers the maps and
 * flags for short moments, while m_writeMutex is held through a whole write and is taken first.
 * The typed getters pass what objectForKey() finds to static conversions that answer nullopt when
 * a value does not fit.
 */
#include "UserDefaults.h"

#include "Paths.h"
#include "PropertyList.h"
#include "SysLog.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// The narrow and unsigned types matter because setObject() keeps a QVariant as the caller made it:
// an int stays an Int here, and reads back as qlonglong only after the file is loaded again.
bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isRealType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
std::optional<qlonglong> integerFromReal(double real)
{
    // The bounds are exact doubles (±2^63): anything inside converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // The upper bound is excluded and the lower one allowed because qlonglong runs from -2^63 to
    // 2^63 - 1. NaN makes both comparisons false, so only the isfinite test stops it.
    if (!std::isfinite(real) || real >= limit || real < -limit)
        return std::nullopt;
    return static_cast<qlonglong>(std::trunc(real));
}

} // namespace

// Loads without taking m_mutex, since no other thread can hold the object yet.
UserDefaults::UserDefaults(const QString& path)
    : m_path(path)
{
    if (isAvailable())
        load();
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    static std::once_flag once;
    static std::shared_ptr<UserDefaults> shared;
    std::call_once(once, [] { shared = std::make_shared<UserDefaults>(Paths::preferencesFile()); });
    return shared;
}

// Runs only from the constructor. It never sets m_dirty, so after a damaged file was moved aside
// no new one is written until a value changes.
void UserDefaults::load()
{
    // exists() follows links, so a link to a missing target counts as absent; the second test
    // sends it on to the read, whose failure then moves the link aside. Only a path with nothing
    // at it is taken as a normal first start.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return;
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(m_path, &error);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        m_persistent = root->toMap();
        return;
    }
    const QString reason = root ? QStringLiteral("its top level is not a dictionary") : error;
    const QString keptAs = setAsideDamagedFile(m_path);
    if (keptAs.isEmpty()) {
        m_writeBlocked = true;
        m_loadProblem = QStringLiteral("Preferences: %1 cannot be read (%2) and could not be moved "
                                       "aside; the defaults are in use and the file will not be "
                                       "overwritten.")
                            .arg(m_path, reason);
        SysLog::log(m_loadProblem);
        return;
    }
    m_loadProblem = QStringLiteral("Preferences: %1 cannot be read (%2); it was kept as %3 and the "
                                   "defaults are in use.")
                        .arg(m_path, reason, keptAs);
    SysLog::log(m_loadProblem);
}

// QFile::rename does not replace an existing file, so a target that appears in the meantime makes
// this fail rather than be lost. load() takes the empty answer as the signal to block writes.
QString UserDefaults::setAsideDamagedFile(const QString& path)
{
    const QString target = Paths::freeSidePath(path, QStringLiteral("damaged"));
    return !target.isEmpty() && QFile::rename(path, target) ? target : QString();
}

QString UserDefaults::loadProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_loadProblem;
}

bool UserDefaults::isWriteBlocked() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeBlocked;
}

// Leaves m_dirty alone, because the registered table is never part of what synchronize() writes.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::registeredValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_registered.value(key);
}

// A key present in the stored map hides its default whatever its type. The typed getters build on
// this, so a stored value that does not convert gives nullopt and the default is not tried.
QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto stored = m_persistent.constFind(key);
    if (stored != m_persistent.constEnd())
        return stored.value();
    return m_registered.value(key);
}

QVariant UserDefaults::persistentValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_persistent.value(key);
}

bool UserDefaults::hasPersistentValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_persistent.contains(key);
}

QVariantMap UserDefaults::persistentValues() const
{
    QMutexLocker lock(&m_mutex);
    return m_persistent;
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    // A value with no property-list form would make every later write of the whole file fail;
    // it is refused here, alone.
    QString error;
    // Tried as a one-key dictionary so the key is checked as well and the value sits at the depth
    // it will have in the file. This happens before m_mutex is taken, so converting a large value
    // does not hold up readers.
    if (!PropertyList::toXml(QVariantMap{{key, value}}, &error)) {
        SysLog::log(QStringLiteral("Preferences: the value for \"%1\" cannot be stored (%2).")
                        .arg(key, error));
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_persistent.insert(key, value);
    m_dirty = true;
    return true;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (m_persistent.remove(key) > 0)
        m_dirty = true;
}

std::optional<bool> UserDefaults::boolForKey(const QString& key) const
{
    return toBool(objectForKey(key));
}

std::optional<qlonglong> UserDefaults::integerForKey(const QString& key) const
{
    return toInteger(objectForKey(key));
}

std::optional<double> UserDefaults::doubleForKey(const QString& key) const
{
    return toReal(objectForKey(key));
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    return toString(objectForKey(key));
}

bool UserDefaults::synchronize(QString* error)
{
    // Held until the return, also while the observer runs. An observer may therefore read or
    // change the store, but calling synchronize() from it would deadlock.
    QMutexLocker writeLock(&m_writeMutex);
    QVariantMap snapshot;
    {
        QMutexLocker lock(&m_mutex);
        if (m_writeBlocked) {
            const QString reason = QStringLiteral("Preferences: %1 is damaged and was not moved "
                                                  "aside; changes are not written over it.")
                                       .arg(m_path);
            SysLog::log(reason);
            if (error)
                *error = reason;
            return false;
        }
        if (!m_dirty)
            return true;
        // A copy of its own: the writer then shares no map with setObject() on other threads.
        snapshot = m_persistent;
        snapshot.detach();
        // Cleared together with taking the snapshot, not after the write: a setObject() that
        // arrives during the write sets it again, and the next call writes that change.
        m_dirty = false;
    }
    QString writeError;
    // The folder comes first because writeXmlFile() creates none. If either of the first two tests
    // fails, writeError stays empty, which is how the code further down tells these cases from a
    // failed write.
    const bool written = isAvailable() && Paths::ensureDir(QFileInfo(m_path).absolutePath())
        && PropertyList::writeXmlFile(m_path, snapshot, &writeError);
    // The shared pointer keeps the function alive if setWriteObserver() replaces it during the
    // call. It is called after m_mutex is released, so that it can use the store's getters.
    std::shared_ptr<const WriteObserver> observer;
    {
        QMutexLocker lock(&m_mutex);
        observer = m_writeObserver;
        // Kept for the next attempt: the file still holds what it held.
        if (!written)
            m_dirty = true;
    }
    if (written) {
        if (observer)
            (*observer)(m_path, QString());
        return true;
    }
    if (writeError.isEmpty())
        writeError = isAvailable() ? QStringLiteral("Cannot write %1: its folder cannot be created").arg(m_path)
                                   : QStringLiteral("no preference file");
    const QString reason = QStringLiteral("Preferences: %1").arg(writeError);
    SysLog::log(reason);
    if (error)
        *error = reason;
    // A store without a path has no file to report on, so its failure reaches only the log and the
    // caller.
    if (observer && isAvailable())
        (*observer)(m_path, writeError);
    return false;
}

void UserDefaults::setWriteObserver(WriteObserver observer)
{
    QMutexLocker lock(&m_mutex);
    // An empty function is stored as a null pointer, so the pointer test in synchronize() is
    // enough before the call.
    m_writeObserver = observer ? std::make_shared<const WriteObserver>(std::move(observer)) : nullptr;
}

std::optional<bool> UserDefaults::toBool(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isIntegerType(type))
        return value.toLongLong() != 0;
    if (isRealType(type))
        return value.toDouble() != 0.0;
    if (type != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Text that is none of the four words is read as a number: "2" is true, "0" is false, and "on"
    // gives nullopt.
    if (const std::optional<qlonglong> number = toInteger(value))
        return *number != 0;
    return std::nullopt;
}

std::optional<qlonglong> UserDefaults::toInteger(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Must come before the general integer case, which also matches these types:
    // 9223372036854775808 (2^63) would wrap to a negative number there, and here gives nullopt.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qlonglong>::max()))
            return std::nullopt;
        return qlonglong(unsignedValue);
    }
    if (isIntegerType(type))
        return value.toLongLong();
    if (isRealType(type))
        return integerFromReal(value.toDouble());
    if (type != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    bool ok = false;
    // Whole numbers are parsed exactly before a double is tried. Through a double,
    // "9007199254740993" would come back as 9007199254740992.
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return number;
    // Catches text such as "75.000000" or "1e3", giving 75 and 1000. Integers too large for the
    // first parse also land here and are refused by the range check.
    const double real = text.toDouble(&ok);
    return ok ? integerFromReal(real) : std::nullopt;
}

std::optional<double> UserDefaults::toReal(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isIntegerType(type) || isRealType(type)) {
        const double real = value.toDouble();
        return std::isfinite(real) ? std::optional<double>(real) : std::nullopt;
    }
    if (type != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const double real = value.toString().trimmed().toDouble(&ok);
    // The text parser accepts "inf" and "nan" as numbers, so a successful parse alone does not
    // make the value finite.
    return ok && std::isfinite(real) ? std::optional<double>(real) : std::nullopt;
}

// Booleans are refused here, unlike in the numeric conversions. Strings come back untrimmed.
std::optional<QString> UserDefaults::toString(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString();
    if (isIntegerType(type) || isRealType(type))
        return value.toString();
    return std::nullopt;
}

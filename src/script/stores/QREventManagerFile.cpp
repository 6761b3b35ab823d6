// "Events.plist": [{"Version": "1.1"}, [named handlers], [raw handlers]], each handler
// {"Name", "Code", "Enabled", "Type"}; files without the header are [named, raw] and are rewritten.
#include "Paths.h"
#include "QREventManager.h"
#include "QRScriptDataFile.h"
#include <QDir>

namespace {
// Names this store in the messages of QRScriptDataFile.
const QString What = QStringLiteral("Events");
}

QString QREventManager::filePath()
{
    return QDir(Paths::appSupportDir()).filePath(FileName);
}

// Merges one list into the handlers already held, without clearing them first, and returns how
// many elements went unused.
int QREventManager::loadList(const QVariant& list, bool raw, bool old)
{
    int dropped = 0;
    for (const QVariant& element : list.toList()) {
        const std::optional<QREvent> event = QREvent::fromPropertyList(element);
        const QString type = element.toMap().value(QStringLiteral("Type")).toString();
        // An empty key means the type is unknown, and the element is then counted as dropped.
        const QString key = raw ? rawEventKey(type) : (isSystemEventType(type) ? type : QString());
        if (!event || key.isEmpty()) {
            ++dropped;
            continue;
        }
        // Taken per element, after parsing, so other threads can get in between two handlers and
        // may see a half-loaded list.
        QMutexLocker lock(&m_mutex);
        QREventList& handlers = (raw ? m_raw : m_named).lists[key];
        auto existing = std::find_if(handlers.begin(), handlers.end(),
                                     [&](const QREventPtr& e) { return e->name() == event->name(); });
        if (existing != handlers.end()) {
            if (old) {
                ++dropped; // the first handler of a name wins in files of the old layout
                continue;
            }
            // In the current layout the last handler of a name wins and moves to the end: A1, B,
            // A2 leaves B, A2, with nothing counted as dropped.
            handlers.erase(existing);
        }
        handlers.append(std::make_shared<const QREvent>(*event));
        updateBit(raw, key);
    }
    return dropped;
}

// Returns true on every path, also when there was no file or it was damaged.
bool QREventManager::loadEvents()
{
    const QString path = filePath();
    const std::optional<QRScriptDataFile::Records> records =
        QRScriptDataFile::readRecords(path, What, m_saveMutex, m_writeBlocked);
    if (!records)
        return true;
    const QVariantList& array = records->array;
    const auto [first, old] = records->layout;
    int dropped = 0;
    // With a header, first is 1, so the named list is element 1 and the raw list element 2. An
    // element that is not a list counts as one dropped record.
    if (array.size() > first)
        dropped += array.at(first).typeId() == QMetaType::QVariantList ? loadList(array.at(first), false, old) : 1;
    if (array.size() > first + 1)
        dropped += array.at(first + 1).typeId() == QMetaType::QVariantList ? loadList(array.at(first + 1), true, old) : 1;
    // saveEvents() takes both mutexes itself, so neither may be held here.
    QRScriptDataFile::keepUnusedThenSave(path, What, dropped, QStringLiteral("handler(s)"),
                                         QStringLiteral("no name, an unknown event or a repeated name"),
                                         old && !array.isEmpty(), [this] { return saveEvents(); });
    return true;
}

// Lock order is m_saveMutex, then m_mutex. The first also guards m_writeBlocked and keeps two
// saves from interleaving.
bool QREventManager::saveEvents()
{
    QMutexLocker saving(&m_saveMutex);
    if (!QRScriptDataFile::maySave(filePath(), What, m_writeBlocked, QStringLiteral("handlers")))
        return false;
    QVariantList named;
    QVariantList raw;
    {
        // Held only while the lists are copied, so no thread waits for the disk write.
        QMutexLocker lock(&m_mutex);
        for (auto [lists, out] : {std::pair{&m_named.lists, &named}, std::pair{&m_raw.lists, &raw}}) {
            for (auto it = lists->cbegin(); it != lists->cend(); ++it) {
                for (const QREventPtr& event : *it) {
                    if (event->isTemporary())
                        continue;
                    QVariantMap stored = event->propertyListFromEvent();
                    // The map key is the authority for the type and replaces any "Type" already in
                    // the stored map.
                    stored.insert(QStringLiteral("Type"), it.key());
                    out->append(stored);
                }
            }
        }
    }
    return QRScriptDataFile::write(filePath(), {QRScriptDataFile::header(), named, raw}, What);
}

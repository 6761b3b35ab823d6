// The handler registry: adding, removing, enabling and finding handlers, and the listening bits.
#include "QREventManager.h"
#include "NotificationCenter.h"
#include "QREventTable.h"
#include "QREventTargets.h"
#include "QuorExtension.h"
#include <algorithm>
#include <span>

// Keeps the handlers in two maps, named and numeric, each leading from an event key to an ordered
// list of shared, immutable records. Atomic bits beside them tell which keys have a list. The
// public methods check or normalize the type and mostly pass on to private ones that serve both
// maps under the mutex. Adding or removing edits a private copy of the list and updates the bits
// before the lock is released; an announcement is posted only after that, and it triggers the
// save. Dispatches take snapshots under the mutex, while the fast check reads only the bits.
const QString QREventManager::EventsDidChange = QStringLiteral("EventsDidChange");
const QString QREventManager::FileName = QStringLiteral("Events.plist");

namespace {

// The value of a text of 1 to 3 digits ... or more digits with leading zeros; -1 otherwise.
int numericValue(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so value never exceeds 9999 and a long text cannot overflow it.
        // "0042" gives 42; "1000" fails at its last digit.
        if (value > 999)
            return -1;
    }
    return value;
}

// Dispatches on other threads run handlers from copies of a list, which share its buffer. A change
// is made on a buffer of its own: Qt's test of whether a buffer is shared does not order those
// threads' reads before this thread's writes, so a change in place could move an element while a
// dispatch still reads it.
void unshare(QREventList& list)
{
    // Copies the shared pointers, not the handlers, so the records keep their identity and
    // searches by pointer still find them. Indexes stay valid as well, but references and
    // iterators into the old buffer do not.
    list = QREventList(list.cbegin(), list.cend());
}

} // namespace

QREventManager* QREventManager::sharedEventManager()
{
    // C++ initializes a local static once even when several threads arrive together, so a single
    // object registers the observer.
    static QREventManager* const shared = new QREventManager; // lives for the whole run
    return shared;
}

QREventManager::QREventManager(QObject* parent)
    : QRObject(parent)
{
    // Its own announcements and those of editors that post without an object save the file.
    NotificationCenter::defaultCenter()->addObserver(this, EventsDidChange, nullptr, [this](const Notification& n) {
        // A post that names another object, such as a second manager, is ignored; otherwise this
        // one would write its own lists because of a change made elsewhere.
        if (!n.object || n.object == this)
            saveEvents();
    });
}

QREventManager::~QREventManager()
{
    // The observer's lambda holds this, so it must not outlive the object.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// --- The table ---------------------------------------------------------------------------------

bool QREventManager::isSystemEventType(const QString& type)
{
    return QREventTable::indexOf(type) >= 0;
}

bool QREventManager::isSystemRawEventType(const QString& type)
{
    return numericValue(type) >= 0;
}

QString QREventManager::rawEventKey(const QString& type)
{
    const int value = numericValue(type);
    // Pads to three digits, so 7 becomes "007". Every raw method goes through this form, which is
    // why "7" and "007" reach the same list.
    return value < 0 ? QString() : QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

QStringList QREventManager::parametersForEventType(const QString& type)
{
    const int index = QREventTable::indexOf(type);
    return index < 0 ? QStringList() : QREventTable::parametersAt(index);
}

QMap<QString, QStringList> QREventManager::eventsDictionary()
{
    return QREventTable::dictionary();
}

QString QREventManager::tipForEventType(const QString& type)
{
    QString tip = QStringLiteral("Event\n   %1\nParameters:\n").arg(type);
    if (QuorExtension::intValue(type, nullptr))
        return tip + QStringLiteral("The positionals parameters depends\nof the numeric event.");
    const QStringList parameters = parametersForEventType(type);
    // Numbering starts at $0: parameters {"a", "b"} give "$0 = a" and "$1 = b". A type unknown to
    // the table has no parameters and gets the heading alone.
    for (int i = 0; i < parameters.size(); ++i)
        tip += QStringLiteral("   $%1 = %2\n").arg(i).arg(parameters.at(i));
    return tip;
}

// --- Handlers ------------------------------------------------------------------------------------

QREventPtr QREventManager::addEventWithName(const QString& name, const QString& code, bool enabled, bool temporary,
                                            const QString& type)
{
    return isSystemEventType(type) ? add(false, name, code, enabled, temporary, type) : nullptr;
}

QREventPtr QREventManager::addRawEventWithName(const QString& name, const QString& code, bool enabled,
                                               bool temporary, const QString& type)
{
    const QString key = rawEventKey(type);
    return key.isEmpty() ? nullptr : add(true, name, code, enabled, temporary, key);
}

QREventPtr QREventManager::add(bool raw, const QString& name, const QString& code, bool enabled, bool temporary,
                               const QString& key)
{
    auto event = std::make_shared<const QREvent>(name, code, enabled, temporary);
    {
        QMutexLocker lock(&m_mutex);
        // Creates an empty list for a new key. The append below always fills it, so no key is left
        // with an empty list, which updateBit relies on.
        QREventList& list = (raw ? m_raw : m_named).lists[key];
        unshare(list);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // The replaced handler loses its place: adding b to [a, b, c] gives [a, c, b]. Use
            // replaceEvent to keep the position.
            if (list.at(i)->name() == name) {
                list.removeAt(i);
                break;
            }
        }
        list.append(event);
        updateBit(raw, key);
    }
    // Posted outside the block above, with m_mutex released, because observers run inside this
    // call.
    if (!temporary)
        announce();
    return event;
}

bool QREventManager::removeEventWithName(const QString& name, const QString& type, bool notifyChanges)
{
    return isSystemEventType(type) && remove(false, name, type, notifyChanges);
}

bool QREventManager::removeRawEventWithName(const QString& name, const QString& type, bool notifyChanges)
{
    const QString key = rawEventKey(type);
    return !key.isEmpty() && remove(true, name, key, notifyChanges);
}

bool QREventManager::remove(bool raw, const QString& name, const QString& key, bool notifyChanges)
{
    {
        QMutexLocker lock(&m_mutex);
        Store& store = raw ? m_raw : m_named;
        auto it = store.lists.find(key);
        if (it == store.lists.end())
            return false;
        qsizetype at = -1;
        // The loop ends as soon as at holds an index, so the first match wins.
        for (qsizetype i = 0; i < it->size() && at < 0; ++i)
            at = it->at(i)->name() == name ? i : -1;
        if (at < 0)
            return false;
        unshare(*it);
        it->removeAt(at);
        // An empty list must go along with its key, since updateBit takes the mere presence of the
        // key as listening. The iterator is not used after the erase.
        if (it->isEmpty())
            store.lists.erase(it);
        updateBit(raw, key);
    }
    if (notifyChanges)
        announce();
    return true;
}

bool QREventManager::removeEvent(const QREventPtr& event, bool notifyChanges)
{
    if (!event)
        return false;
    QString type = eventTypeForEvent(event);
    if (!type.isEmpty())
        return remove(false, event->name(), type, notifyChanges);
    type = rawEventTypeForEvent(event);
    return !type.isEmpty() && remove(true, event->name(), type, notifyChanges);
}

QREventPtr QREventManager::replaceEvent(const QREventPtr& handler, const QREvent& updated)
{
    if (!handler)
        return nullptr;
    auto event = std::make_shared<const QREvent>(updated);
    bool done = false;
    {
        QMutexLocker lock(&m_mutex);
        // The handler is found by pointer, not by name, so a pointer to a record that has since
        // been replaced matches nothing. Once done is set, the inner loop does not start for the
        // second store either.
        for (Store* store : {&m_named, &m_raw}) {
            for (auto it = store->lists.begin(); it != store->lists.end() && !done; ++it) {
                const qsizetype at = it->indexOf(handler);
                if (at >= 0) {
                    // Only the list that holds the handler is copied; its index stays right
                    // because the copy keeps the order.
                    unshare(*it);
                    (*it)[at] = event;
                    updateBit(store == &m_raw, it.key());
                    done = true;
                }
            }
        }
    }
    if (!done)
        return nullptr;
    announce();
    return event;
}

void QREventManager::clearAllEvents()
{
    clear(false);
}

void QREventManager::clearAllRawEvents()
{
    clear(true);
}

void QREventManager::clear(bool raw)
{
    {
        QMutexLocker lock(&m_mutex);
        (raw ? m_raw : m_named).lists.clear();
        // The two arrays differ in length, and hence in type, so both are wrapped in spans to fit
        // one conditional expression.
        for (auto& bits : raw ? std::span<std::atomic<quint64>>(m_rawBits) : std::span<std::atomic<quint64>>(m_namedBits))
            bits.store(0, std::memory_order_release);
        // Only the named events have a filter. A reader that still sees its old value goes on to
        // the name's bit, which is already zero.
        if (!raw)
            m_namedFilter.store(0, std::memory_order_release);
    }
    announce();
}

QREventList QREventManager::eventsForEventType(const QString& type) const
{
    QMutexLocker lock(&m_mutex);
    // The returned list shares its buffer with the stored one, so this is cheap. It stays
    // unchanged afterwards because writers call unshare before they edit.
    return m_named.lists.value(type);
}

QREventList QREventManager::rawEventsForEventType(const QString& type) const
{
    const QString key = rawEventKey(type);
    QMutexLocker lock(&m_mutex);
    // An invalid type gives the empty key, under which addRawEventWithName stores nothing, so the
    // result is an empty list.
    return m_raw.lists.value(key);
}

bool QREventManager::hasEventsWithType(const QString& type) const
{
    return !eventsForEventType(type).isEmpty();
}

bool QREventManager::hasRawEventsWithType(const QString& type) const
{
    return !rawEventsForEventType(type).isEmpty();
}

QREventPtr QREventManager::find(bool raw, const QString& name, const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    for (const QREventPtr& event : (raw ? m_raw : m_named).lists.value(key)) {
        if (event->name() == name)
            return event;
    }
    return nullptr;
}

QREventPtr QREventManager::eventWithName(const QString& name, const QString& type) const
{
    return find(false, name, type);
}

QREventPtr QREventManager::rawEventWithName(const QString& name, const QString& type) const
{
    const QString key = rawEventKey(type);
    return key.isEmpty() ? nullptr : find(true, name, key);
}

QString QREventManager::eventTypeForEvent(const QREventPtr& event) const
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_named.lists.cbegin(); it != m_named.lists.cend(); ++it) {
        // Compares pointers, not contents. After enable or replaceEvent has put a new record in
        // the list, the old pointer yields an empty type.
        if (it->contains(event))
            return it.key();
    }
    return {};
}

QString QREventManager::rawEventTypeForEvent(const QREventPtr& event) const
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_raw.lists.cbegin(); it != m_raw.lists.cend(); ++it) {
        if (it->contains(event))
            return it.key();
    }
    return {};
}

bool QREventManager::enableEventWithName(const QString& name, const QString& type, bool on)
{
    return enable(false, name, type, on);
}

bool QREventManager::enableRawEventWithName(const QString& name, const QString& type, bool on)
{
    const QString key = rawEventKey(type);
    return !key.isEmpty() && enable(true, name, key, on);
}

bool QREventManager::enable(bool raw, const QString& name, const QString& key, bool on)
{
    QMutexLocker lock(&m_mutex);
    Store& store = raw ? m_raw : m_named;
    auto it = store.lists.find(key);
    if (it == store.lists.end())
        return false;
    // Needed although only one element changes: a running dispatch may be reading the pointers in
    // the old buffer.
    unshare(*it);
    for (QREventPtr& event : *it) {
        if (event->name() == name) {
            // Handlers are shared read-only with running dispatches: the change is a new record.
            auto changed = std::make_shared<QREvent>(*event);
            changed->setEnabled(on);
            // The old record lives on for as long as a snapshot holds it. No bit is updated, since
            // the bits say whether a handler exists and not whether it is enabled.
            event = std::move(changed);
            return true;
        }
    }
    return false;
}

QString QREventManager::newName(bool raw, const QString& name, const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const QREventList list = (raw ? m_raw : m_named).lists.value(key);
    auto taken = [&list](const QString& candidate) {
        return std::any_of(list.cbegin(), list.cend(), [&](const QREventPtr& e) { return e->name() == candidate; });
    };
    if (!taken(name))
        return name;
    // With "on" and "on1" taken, the result is "on2". The loop must end, because a finite list
    // cannot hold every candidate.
    for (int n = 1;; ++n) {
        const QString candidate = name + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

QString QREventManager::newEventNameIfExists(const QString& name, const QString& type) const
{
    return newName(false, name, type);
}

QString QREventManager::newRawEventNameIfExists(const QString& name, const QString& type) const
{
    return newName(true, name, rawEventKey(type));
}

QMap<QString, QREventList> QREventManager::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_named.lists;
}

QMap<QString, QREventList> QREventManager::rawEvents() const
{
    QMutexLocker lock(&m_mutex);
    return m_raw.lists;
}

int QREventManager::numberOfEvents() const
{
    QMutexLocker lock(&m_mutex);
    int total = 0;
    // Counts disabled and temporary handlers too.
    for (const QREventList& list : m_named.lists)
        total += int(list.size());
    return total;
}

int QREventManager::numberOfRawEvents() const
{
    QMutexLocker lock(&m_mutex);
    int total = 0;
    for (const QREventList& list : m_raw.lists)
        total += int(list.size());
    return total;
}

// --- The fast check ------------------------------------------------------------------------------

void QREventManager::updateBit(bool raw, const QString& key)
{
    // The key's number is its position in the bit array: numeric 433 is word 6, bit 49, as 6 * 64
    // + 49 = 433. The largest, 999, falls in word 15, the last of the sixteen.
    const int index = raw ? numericValue(key) : QREventTable::indexOf(key);
    if (index < 0)
        return;
    // Read from the map, so callers must finish changing it, including the erase of an emptied
    // list, before they call this.
    const bool listening = (raw ? m_raw : m_named).lists.contains(key);
    std::atomic<quint64>& word = raw ? m_rawBits[size_t(index / 64)] : m_namedBits[size_t(index / 64)];
    // The 1 has to be 64 bits wide, as the shift goes up to 63.
    const quint64 bit = quint64(1) << (index % 64);
    // The atomic or and and change this one bit and leave the other 63 events of the word alone.
    if (listening)
        word.fetch_or(bit, std::memory_order_release);
    else
        word.fetch_and(~bit, std::memory_order_release);
    if (raw)
        return;
    // Made anew from the listened names (a name that goes may share its bit with one that stays),
    // after the name's own bit: a reader that sees the filter's bit sees the name's.
    quint64 filter = 0;
    for (auto it = m_named.lists.cbegin(); it != m_named.lists.cend(); ++it)
        filter |= QREventNameFilter::bitOf(it.key());
    m_namedFilter.store(filter, std::memory_order_release);
}

bool QREventManager::isListenedTo(const QString& type) const
{
    // A clear bit is a sure no and saves the table lookup. A set bit may come from another name
    // that shares it, so the name's own bit decides below.
    if (!(m_namedFilter.load(std::memory_order_acquire) & QREventNameFilter::bitOf(type)))
        return false;
    const int index = QREventTable::indexOf(type);
    // The index test comes first, because -1 for an unknown type must not reach the array.
    return index >= 0
        && (m_namedBits[size_t(index / 64)].load(std::memory_order_acquire) & (quint64(1) << (index % 64)));
}

bool QREventManager::isRawListenedTo(const QString& numeric) const
{
    // Parsing the text gives the index directly, so no filter is needed here. The answer can be
    // outdated a moment later; doEvent takes its list under the mutex and simply runs nothing when
    // it is empty.
    const int index = numericValue(numeric);
    return index >= 0
        && (m_rawBits[size_t(index / 64)].load(std::memory_order_acquire) & (quint64(1) << (index % 64)));
}

void QREventManager::announce()
{
    // Call this only with m_mutex released. The observers run on this thread before post returns,
    // and one that asks the manager for its lists would lock the non-recursive mutex a second time
    // and hang.
    NotificationCenter::defaultCenter()->post(EventsDidChange, this);
}

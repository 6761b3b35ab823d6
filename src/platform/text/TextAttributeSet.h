#pragma once
// The attributes of one run of styled text: a set of values by key, read and written like a
// QVariantMap, but held as one shared record. The keys every display line carries (the font, the
// colours, the underline, the sender's nick, its length in the prefix and the date) are typed
// fields of the record; any other key goes to a map of its own that most sets never allocate.
// Copies share the record until one of them changes, so the runs of a buffer that draw alike
// share one record, and equal copies compare without looking inside.
// The record is in two parts: the marks that change from line to line (the nick, its length and
// the date) in a small record of their own, and the style (font, colours, underline, status image
// and the other keys) in a record that the marks point to. Setting a line's marks on a copy of a
// style copies the small record only, so the head runs of thousands of kept lines share the few
// styles they are drawn in instead of each holding a copy.
// A set, and any copy of it, stays on the thread that made it: the records count their sharers
// with a plain integer, not a locked instruction. What goes to another thread is a plain value
// taken out of a set (a nick, a date), never the set; Debug builds check, on every change of a
// count, that it happens on the record's thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <utility>

class TextAttributeSet {
public:
    // What constFind answers: the value found, or the end (compare with cend()).
    class const_iterator {
    public:
        const QVariant& operator*() const { return m_value; }
        const QVariant* operator->() const { return &m_value; }
        const QVariant& value() const { return m_value; }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_found == b.m_found && (!a.m_found || a.m_value == b.m_value);
        }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return !(a == b); }

    private:
        friend class TextAttributeSet;
        const_iterator() = default;
        explicit const_iterator(QVariant value) : m_value(std::move(value)), m_found(true) {}
        QVariant m_value;
        bool m_found = false;
    };

    TextAttributeSet() = default;
    TextAttributeSet(const QVariantMap& map);
    TextAttributeSet(std::initializer_list<std::pair<QString, QVariant>> values);

    bool isEmpty() const { return !d || (d->present == 0 && other().isEmpty()); }
    qsizetype size() const;
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    const_iterator constFind(const QString& key) const;
    const_iterator cend() const { return const_iterator(); }
    void insert(const QString& key, const QVariant& value);
    qsizetype remove(const QString& key);
    void clear() { d.reset(); }
    // Clears the sets [first, last), asking the processor for the records they let go of a few
    // sets ahead. A scroll-back buffer drops the sets of lines it took long ago, whose records
    // (and the nicks they hold) have left the cache; released one after another, each release
    // waits for its record before the next one is asked for.
    static void clearAll(TextAttributeSet* first, TextAttributeSet* last);
    // The passes clearAll makes before it clears: the records of [first, last) are asked for,
    // then (once they have come) the nicks the records hold.
    static void prefetchRecords(const TextAttributeSet* first, const TextAttributeSet* last);
    static void prefetchNicks(const TextAttributeSet* first, const TextAttributeSet* last);
    // The keys in QVariantMap order.
    QStringList keys() const;
    QVariantMap toMap() const;

    // Equal when they hold the same keys with equal values.
    bool operator==(const TextAttributeSet& other) const;
    bool operator!=(const TextAttributeSet& other) const { return !(*this == other); }
    // Shares its record with other (equal without comparing values).
    bool isSharedWith(const TextAttributeSet& other) const { return d == other.d; }
    // The record it shares (null for an empty set): sets that share it answer the same address.
    const void* record() const { return d.constData(); }
    // Equal but perhaps for the sender's nick and the date.
    bool equalExceptNickAndDate(const TextAttributeSet& other) const;
    // Gives this set the nick and the date of from, each present or absent as there: a line's
    // marks put on a copy of a shared style without going through QVariant.
    void setNickAndDateFrom(const TextAttributeSet& from);
    // The same as inserting nick under the nick's key and date under the date's key. With
    // nickShared the caller hands a string it already shares between the lines of that nick (the
    // formatter's table of nicks): it is kept as it is, not looked up among the nicks this thread
    // marked last.
    void setNickAndDate(const QString& nick, qint64 date, bool nickShared = false);
    // The sender's nick and the date where the set holds them typed (as setNickAndDate keeps them,
    // or an insert of a string and of a 64-bit number), read without a QVariant: null, or false,
    // when the set holds them in another form or not at all (constFind reads every form).
    const QString* typedNick() const { return d && (d->present & (1u << NickField)) ? &d->nick : nullptr; }
    bool typedDate(qint64* seconds) const
    {
        if (!d || !(d->present & (1u << DateField)))
            return false;
        *seconds = d->date;
        return true;
    }
    // Becomes a copy of style with nick and date set as setNickAndDate(nick, date, true) sets
    // them, in one step: the record is made once, from style's, instead of copied and then
    // changed.
    void assignWithNickAndDate(const TextAttributeSet& style, const QString& nick, qint64 date);
    // The same as contains() of the date's key, without comparing the key's characters.
    bool containsDate() const;

private:
    enum Field : quint8 { FontField, ForegroundField, BackgroundField, UnderlineField, NickField, NickLengthField,
                          DateField, StatusImageField, FieldCount, NoField = FieldCount };
    static_assert(FieldCount <= 8, "present holds a bit per field");
    // The number of sets sharing a record. A copy of a record starts at 0, as a new one does.
    struct Count {
        qint32 value = 0;
        Count() = default;
        Count(const Count&) {}
        Count& operator=(const Count&) { return *this; }
    };
    // The thread that made a record (Debug builds stamp it; a copy takes its own thread's).
    struct Maker {
        quint16 thread = 0;
        Maker() { stamp(); }
        Maker(const Maker&) { stamp(); }
        Maker& operator=(const Maker&) { return *this; }
        void stamp()
        {
#if !defined(QT_NO_DEBUG)
            thread = currentThreadStamp();
#endif
        }
    };
    // A number per thread, from 1; after 65535 threads the numbers come round again (two threads
    // of one number are not told apart).
    static quint16 currentThreadStamp();
    // A counted reference to a record, as QExplicitlySharedDataPointer is, counting with plain
    // arithmetic on the record's thread.
    template <class T>
    class Shared {
    public:
        Shared() noexcept = default;
        explicit Shared(T* record) noexcept : m_record(record)
        {
            if (record)
                hold(record);
        }
        Shared(const Shared& other) noexcept : m_record(other.m_record)
        {
            if (m_record)
                hold(m_record);
        }
        Shared(Shared&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
        ~Shared()
        {
            if (m_record)
                release(m_record);
        }
        Shared& operator=(const Shared& other) noexcept
        {
            reset(other.m_record);
            return *this;
        }
        Shared& operator=(Shared&& other) noexcept
        {
            Shared moved(std::move(other));
            std::swap(m_record, moved.m_record);
            return *this;
        }
        Shared& operator=(T* record) noexcept
        {
            reset(record);
            return *this;
        }
        void reset(T* record = nullptr) noexcept
        {
            if (record == m_record)
                return;
            if (record)
                hold(record);
            if (T* old = std::exchange(m_record, record))
                release(old);
        }
        // Gives this reference a copy of its own unless it is the record's only one.
        void detach()
        {
            if (m_record && m_record->count.value != 1)
                reset(new T(*m_record));
        }
        explicit operator bool() const noexcept { return m_record != nullptr; }
        bool operator!() const noexcept { return m_record == nullptr; }
        T* operator->() const noexcept { return m_record; }
        T& operator*() const noexcept { return *m_record; }
        T* data() const noexcept { return m_record; }
        const T* constData() const noexcept { return m_record; }
        friend bool operator==(const Shared& a, const Shared& b) noexcept { return a.m_record == b.m_record; }
        // Whether no other reference shares the record.
        bool isOnly() const noexcept { return m_record && m_record->count.value == 1; }

    private:
        static void checkThread([[maybe_unused]] const T* record)
        {
#if !defined(QT_NO_DEBUG)
            Q_ASSERT_X(record->maker.thread == currentThreadStamp(), "TextAttributeSet",
                       "an attribute record is shared by another thread than the one that made it");
#endif
        }
        static void hold(T* record) noexcept
        {
            checkThread(record);
            ++record->count.value;
        }
        static void release(T* record) noexcept
        {
            checkThread(record);
            if (--record->count.value == 0)
                delete record;
        }
        T* m_record = nullptr;
    };
    // The values of the style fields are kept in Style whatever their presence bits say; an absent
    // field holds its default value, so that sets without it compare and share alike.
    struct Style {
        Count count;
        Maker maker;
        qint32 underline = 0;
        QFont font;
        QColor foreground;
        QColor background;
        QString statusImage;
        QVariantMap other;
    };
    struct Data {
        Count count;
        quint8 present = 0; // bit per Field, the style's fields included
        Maker maker;        // in what would be padding: the record stays 56 bytes
        qint32 nickLength = 0;
        qint64 date = 0;   // a date given as a 64-bit integer (seconds); other types go to other
        QString nick;
        Shared<Style> style; // null while no style field or other key is set
    };
    // Every kept line has a record of its marks: the count and the maker fill its first eight bytes.
    static_assert(sizeof(void*) != 8 || sizeof(Data) == 56, "the marks' record is 56 bytes");
    static constexpr quint8 MarkFields = quint8(1u << NickField | 1u << NickLengthField | 1u << DateField);
    static Field fieldOf(const QString& key);
    static const QString& keyOf(Field field);
    // The typed field takes value when it has the field's type; else it goes to the other map.
    static bool storesTyped(Field field, const QVariant& value);
    static bool isMark(Field field) { return (MarkFields & (1u << field)) != 0; }
    static const Style& noStyle();
    const Style& style() const { return d && d->style ? *d->style : noStyle(); }
    const QVariantMap& other() const { return style().other; }
    static bool stylesEqual(const Style& a, const Style& b, quint8 present);
    QVariant fieldValue(Field field) const;
    Data& detached();
    // The style of the detached record, itself detached (made when there is none).
    Style& detachedStyle();
    void clearTyped(Field field);

    Shared<Data> d;
};

#pragma once
// The attributes of one run of styled text: a set of values by key, read and written like a
// QVariantMap, but held as one shared record. The keys every display line carries (the font, the
// colours, the underline, the sender's nick, its length in the prefix and the date) are typed
// fields of the record; any other key goes to a map of its own that most sets never allocate.
// Copies share the record until one of them changes, so the runs of a buffer that draw alike
// share one record, and equal copies compare without looking inside.

#include <QColor>
#include <QExplicitlySharedDataPointer>
#include <QFont>
#include <QSharedData>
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

    bool isEmpty() const { return !d || (d->present == 0 && d->other.isEmpty()); }
    qsizetype size() const;
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    const_iterator constFind(const QString& key) const;
    const_iterator cend() const { return const_iterator(); }
    void insert(const QString& key, const QVariant& value);
    qsizetype remove(const QString& key);
    void clear() { d.reset(); }
    // The keys in QVariantMap order.
    QStringList keys() const;
    QVariantMap toMap() const;

    // Equal when they hold the same keys with equal values.
    bool operator==(const TextAttributeSet& other) const;
    bool operator!=(const TextAttributeSet& other) const { return !(*this == other); }
    // Shares its record with other (equal without comparing values).
    bool isSharedWith(const TextAttributeSet& other) const { return d == other.d; }
    // Equal but perhaps for the sender's nick and the date.
    bool equalExceptNickAndDate(const TextAttributeSet& other) const;

private:
    enum Field : quint8 { FontField, ForegroundField, BackgroundField, UnderlineField, NickField, NickLengthField,
                          DateField, StatusImageField, FieldCount, NoField = FieldCount };
    static_assert(FieldCount <= 8, "present holds a bit per field");
    struct Data : QSharedData {
        quint8 present = 0; // bit per Field
        qint32 underline = 0;
        qint32 nickLength = 0;
        QFont font;
        QColor foreground;
        QColor background;
        qint64 date = 0;   // a date given as a 64-bit integer (seconds); other types go to other
        QString nick;
        QString statusImage;
        QVariantMap other;
    };
    static Field fieldOf(const QString& key);
    static const QString& keyOf(Field field);
    // The typed field takes value when it has the field's type; else it goes to the other map.
    static bool storesTyped(Field field, const QVariant& value);
    QVariant fieldValue(Field field) const;
    Data& detached();

    QExplicitlySharedDataPointer<Data> d;
};

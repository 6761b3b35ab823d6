#include "TextAttributeSet.h"

#include "TextAttributes.h"

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// The marks the display puts on the head of every line (their keys are the core layer's; they are
// spelled here so that the record can hold them typed).
const QString NickNameKey = QStringLiteral("QRNickName");
const QString NickLengthKey = QStringLiteral("QRNickLength");
const QString DateKey = QStringLiteral("QRDate");
const QString StatusImageKey = QStringLiteral("QRStatusImage");

bool sameKey(const QString& key, const QString& known)
{
    return key.constData() == known.constData() || key == known;
}

// The nicks of the lines a thread marked last, one per slot by hash: a line's nick is set from a
// string of its own per message, and the thousands of kept lines of a few speakers would each
// hold a copy. An equal nick met again shares the string kept here instead.
QString sharedNick(QString nick)
{
    constexpr std::size_t Slots = 256;
    // In the thread's static block (libquor is loaded with the program): no call finds it.
    [[gnu::tls_model("initial-exec")]] thread_local std::array<QString, Slots> recent;
    QString& slot = recent[qHash(nick) % Slots];
    if (slot == nick)
        return slot;
    slot = nick;
    return nick;
}

// Whether two colours are equal, as QColor's operator== answers. That is a call into QtGui for
// every pair, and the runs of a coloured line are compared colour by colour as they are appended:
// two colours of the RGB colour model (what the display's colours are) are equal exactly when
// their five 16-bit components (alpha, red, green, blue and the padding QColor compares too) are,
// which are compared here in place. A colour of any other model is left to QColor.
// QColor keeps its colour model (an enum) and then its components; its size tells the layout is
// that one.
constexpr std::size_t ColorComponentsOffset = sizeof(QColor::Spec);
constexpr std::size_t ColorComponentsSize = 5 * sizeof(ushort);
static_assert(std::is_trivially_copyable_v<QColor> && std::is_standard_layout_v<QColor>);
static_assert(sizeof(QColor::Spec) == 4 && sizeof(QColor) == 16,
              "QColor is its colour model followed by five 16-bit components");

bool sameColor(const QColor& a, const QColor& b)
{
    if (a.spec() != QColor::Rgb || b.spec() != QColor::Rgb)
        return a == b;
    return std::memcmp(reinterpret_cast<const char*>(&a) + ColorComponentsOffset,
                       reinterpret_cast<const char*>(&b) + ColorComponentsOffset, ColorComponentsSize)
        == 0;
}

} // namespace

quint16 TextAttributeSet::currentThreadStamp()
{
    static std::atomic<quint16> made{0};
    thread_local const quint16 stamp = quint16(made.fetch_add(1, std::memory_order_relaxed) + 1);
    return stamp;
}

TextAttributeSet::TextAttributeSet(const QVariantMap& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        insert(it.key(), it.value());
}

TextAttributeSet::TextAttributeSet(std::initializer_list<std::pair<QString, QVariant>> values)
{
    for (const auto& [key, value] : values)
        insert(key, value);
}

TextAttributeSet::Field TextAttributeSet::fieldOf(const QString& key)
{
    // Sorted out by length first: most keys asked for are of a length no field has.
    switch (key.size()) {
    case 4:
        return sameKey(key, TextAttributes::Font) ? FontField : NoField;
    case 6:
        return sameKey(key, DateKey) ? DateField : NoField;
    case 10:
        return sameKey(key, NickNameKey) ? NickField : NoField;
    case 12:
        return sameKey(key, NickLengthKey) ? NickLengthField : NoField;
    case 13:
        return sameKey(key, StatusImageKey) ? StatusImageField : NoField;
    case 14:
        return sameKey(key, TextAttributes::UnderlineStyle) ? UnderlineField : NoField;
    case 15:
        if (sameKey(key, TextAttributes::ForegroundColor))
            return ForegroundField;
        return sameKey(key, TextAttributes::BackgroundColor) ? BackgroundField : NoField;
    default:
        return NoField;
    }
}

const QString& TextAttributeSet::keyOf(Field field)
{
    switch (field) {
    case FontField:
        return TextAttributes::Font;
    case ForegroundField:
        return TextAttributes::ForegroundColor;
    case BackgroundField:
        return TextAttributes::BackgroundColor;
    case UnderlineField:
        return TextAttributes::UnderlineStyle;
    case NickField:
        return NickNameKey;
    case NickLengthField:
        return NickLengthKey;
    case StatusImageField:
        return StatusImageKey;
    case DateField:
    default:
        return DateKey;
    }
}

bool TextAttributeSet::storesTyped(Field field, const QVariant& value)
{
    const QMetaType type = value.metaType();
    switch (field) {
    case FontField:
        return type == QMetaType::fromType<QFont>();
    case ForegroundField:
    case BackgroundField:
        return type == QMetaType::fromType<QColor>();
    case UnderlineField:
    case NickLengthField:
        return type == QMetaType::fromType<int>();
    case NickField:
    case StatusImageField:
        return type == QMetaType::fromType<QString>();
    case DateField:
        return type == QMetaType::fromType<qlonglong>();
    default:
        return false;
    }
}

const TextAttributeSet::Style& TextAttributeSet::noStyle()
{
    static const Style none;
    return none;
}

QVariant TextAttributeSet::fieldValue(Field field) const
{
    switch (field) {
    case FontField:
        return QVariant::fromValue(style().font);
    case ForegroundField:
        return QVariant::fromValue(style().foreground);
    case BackgroundField:
        return QVariant::fromValue(style().background);
    case UnderlineField:
        return style().underline;
    case NickField:
        return d->nick;
    case NickLengthField:
        return d->nickLength;
    case StatusImageField:
        return style().statusImage;
    case DateField:
    default:
        return qlonglong(d->date);
    }
}

TextAttributeSet::Data& TextAttributeSet::detached()
{
    if (!d)
        d = new Data;
    else
        d.detach();
    return *d;
}

TextAttributeSet::Style& TextAttributeSet::detachedStyle()
{
    Data& data = detached();
    if (!data.style)
        data.style = new Style;
    else
        data.style.detach();
    return *data.style;
}

// Takes a typed field out. Its value goes with its bit, so that sets without the key hold equal
// records; the shared style is copied only for a field it holds.
void TextAttributeSet::prefetchRecords(const TextAttributeSet* first, const TextAttributeSet* last)
{
    for (const TextAttributeSet* set = first; set != last; ++set)
        __builtin_prefetch(set->d.constData(), 1);
}

void TextAttributeSet::prefetchNicks(const TextAttributeSet* first, const TextAttributeSet* last)
{
    for (const TextAttributeSet* set = first; set != last; ++set) {
        if (Data* record = set->d.data())
            __builtin_prefetch(record->nick.data_ptr().d_ptr(), 1);
    }
}

void TextAttributeSet::clearAll(TextAttributeSet* first, TextAttributeSet* last)
{
    // In passes: the records are asked for all at once, then the nicks they hold, and only then
    // are the counts dropped (a nick's count is a locked instruction, which waits for every read
    // before it): asked for between the drops, each record would still be waited for in turn.
    prefetchRecords(first, last);
    prefetchNicks(first, last);
    for (TextAttributeSet* set = first; set != last; ++set)
        set->d.reset();
}

void TextAttributeSet::clearTyped(Field field)
{
    Data& data = detached();
    data.present &= quint8(~(1u << field));
    switch (field) {
    case NickField:
        data.nick = QString();
        break;
    case NickLengthField:
        data.nickLength = 0;
        break;
    case DateField:
        data.date = 0;
        break;
    case FontField:
        detachedStyle().font = QFont();
        break;
    case ForegroundField:
        detachedStyle().foreground = QColor();
        break;
    case BackgroundField:
        detachedStyle().background = QColor();
        break;
    case UnderlineField:
        detachedStyle().underline = 0;
        break;
    case StatusImageField:
    default:
        detachedStyle().statusImage = QString();
        break;
    }
}

qsizetype TextAttributeSet::size() const
{
    if (!d)
        return 0;
    qsizetype count = other().size();
    for (quint8 bits = d->present; bits != 0; bits &= quint8(bits - 1))
        ++count;
    return count;
}

bool TextAttributeSet::contains(const QString& key) const
{
    if (!d)
        return false;
    const Field field = fieldOf(key);
    if (field != NoField && (d->present & (1u << field)))
        return true;
    return other().contains(key);
}

QVariant TextAttributeSet::value(const QString& key, const QVariant& fallback) const
{
    if (!d)
        return fallback;
    const Field field = fieldOf(key);
    if (field != NoField && (d->present & (1u << field)))
        return fieldValue(field);
    return other().value(key, fallback);
}

TextAttributeSet::const_iterator TextAttributeSet::constFind(const QString& key) const
{
    if (!d)
        return cend();
    const Field field = fieldOf(key);
    if (field != NoField && (d->present & (1u << field)))
        return const_iterator(fieldValue(field));
    const QVariantMap& map = other();
    const auto found = map.constFind(key);
    return found == map.cend() ? cend() : const_iterator(*found);
}

void TextAttributeSet::insert(const QString& key, const QVariant& value)
{
    const Field field = fieldOf(key);
    if (field == NoField || !storesTyped(field, value)) {
        if (field != NoField)
            clearTyped(field);
        detachedStyle().other.insert(key, value);
        return;
    }
    // The style is left shared (and its map untouched) unless it holds the key untyped: setting a
    // line's marks copies the small record only.
    const bool untyped = other().contains(key);
    if (isMark(field)) {
        Data& data = detached();
        if (untyped)
            detachedStyle().other.remove(key);
        data.present |= quint8(1u << field);
        switch (field) {
        case NickField:
            data.nick = sharedNick(value.toString());
            break;
        case NickLengthField:
            data.nickLength = value.toInt();
            break;
        case DateField:
        default:
            data.date = value.toLongLong();
            break;
        }
        return;
    }
    Style& style = detachedStyle();
    if (untyped)
        style.other.remove(key);
    d->present |= quint8(1u << field);
    switch (field) {
    case FontField:
        style.font = value.value<QFont>();
        break;
    case ForegroundField:
        style.foreground = value.value<QColor>();
        break;
    case BackgroundField:
        style.background = value.value<QColor>();
        break;
    case UnderlineField:
        style.underline = value.toInt();
        break;
    case StatusImageField:
    default:
        style.statusImage = value.toString();
        break;
    }
}

qsizetype TextAttributeSet::remove(const QString& key)
{
    if (!contains(key))
        return 0;
    const Field field = fieldOf(key);
    if (field != NoField && (d->present & (1u << field))) {
        clearTyped(field);
        return 1;
    }
    return detachedStyle().other.remove(key);
}

QStringList TextAttributeSet::keys() const
{
    return toMap().keys();
}

QVariantMap TextAttributeSet::toMap() const
{
    if (!d)
        return {};
    QVariantMap map = other();
    for (int field = 0; field < FieldCount; ++field) {
        if (d->present & (1u << field))
            map.insert(keyOf(Field(field)), fieldValue(Field(field)));
    }
    return map;
}

bool TextAttributeSet::stylesEqual(const Style& a, const Style& b, quint8 present)
{
    if (&a == &b)
        return true;
    auto has = [present](Field field) { return (present & (1u << field)) != 0; };
    // The fields that compare in a few instructions go first: the runs of a coloured line differ
    // in their colours far more often than in their fonts, whose comparison walks their families.
    if (has(ForegroundField) && !sameColor(a.foreground, b.foreground))
        return false;
    if (has(BackgroundField) && !sameColor(a.background, b.background))
        return false;
    if (has(UnderlineField) && a.underline != b.underline)
        return false;
    if (has(FontField) && a.font != b.font)
        return false;
    if (has(StatusImageField) && a.statusImage != b.statusImage)
        return false;
    return true;
}

bool TextAttributeSet::operator==(const TextAttributeSet& other) const
{
    if (d == other.d)
        return true;
    // Records with other fields are unequal, as below (one of them holds a field, so it is not
    // empty): told without looking at the keys that have no field.
    if (d && other.d && d->present != other.d->present)
        return false;
    if (isEmpty() || other.isEmpty())
        return isEmpty() && other.isEmpty();
    if (d->present != other.d->present)
        return false;
    auto has = [this](Field field) { return (d->present & (1u << field)) != 0; };
    if ((has(NickField) && d->nick != other.d->nick) || (has(DateField) && d->date != other.d->date)
        || (has(NickLengthField) && d->nickLength != other.d->nickLength))
        return false;
    const Style& a = style();
    const Style& b = other.style();
    return stylesEqual(a, b, d->present) && a.other == b.other;
}

bool TextAttributeSet::equalExceptNickAndDate(const TextAttributeSet& other) const
{
    if (d == other.d)
        return true;
    const quint8 presentA = d ? d->present : 0;
    const quint8 presentB = other.d ? other.d->present : 0;
    constexpr quint8 marks = quint8(1u << NickField | 1u << DateField);
    if ((presentA & ~marks) != (presentB & ~marks))
        return false;
    if ((presentA & (1u << NickLengthField)) && d->nickLength != other.d->nickLength)
        return false;
    const Style& a = style();
    const Style& b = other.style();
    if (!stylesEqual(a, b, presentA))
        return false;
    if (a.other == b.other)
        return true;
    // A date of another type than a 64-bit integer is kept with the other keys.
    if (!a.other.contains(DateKey) && !b.other.contains(DateKey))
        return false;
    QVariantMap left = a.other;
    QVariantMap right = b.other;
    left.remove(DateKey);
    right.remove(DateKey);
    return left == right;
}

void TextAttributeSet::setNickAndDateFrom(const TextAttributeSet& from)
{
    constexpr quint8 marks = quint8(1u << NickField | 1u << DateField);
    const auto untypedMarks = [](const QVariantMap& map) {
        return !map.isEmpty() && (map.contains(NickNameKey) || map.contains(DateKey));
    };
    if (untypedMarks(other()) || untypedMarks(from.other())) {
        // A nick or a date of another type is kept with the other keys: the general way.
        for (const QString* key : {&NickNameKey, &DateKey}) {
            const auto value = from.constFind(*key);
            if (value != from.cend())
                insert(*key, *value);
            else
                remove(*key);
        }
        return;
    }
    const quint8 wanted = from.d ? quint8(from.d->present & marks) : quint8(0);
    if (wanted == 0 && (!d || (d->present & marks) == 0))
        return;
    Data& data = detached();
    data.present = quint8((data.present & ~marks) | wanted);
    data.nick = (wanted & (1u << NickField)) ? from.d->nick : QString();
    data.date = (wanted & (1u << DateField)) ? from.d->date : 0;
}

void TextAttributeSet::assignWithNickAndDate(const TextAttributeSet& style, const QString& nick, qint64 date)
{
    const QVariantMap& untyped = style.other();
    if ((!untyped.isEmpty() && (untyped.contains(NickNameKey) || untyped.contains(DateKey))) || &style == this) {
        *this = style;
        setNickAndDate(nick, date, true);
        return;
    }
    // A record of this set's own (no other set shares it) is written over; else a new one is made.
    Data* data = d.isOnly() ? d.data() : new Data;
    if (style.d) {
        data->present = style.d->present;
        data->nickLength = style.d->nickLength;
        data->style = style.d->style;
    } else {
        data->present = 0;
        data->nickLength = 0;
        data->style.reset();
    }
    data->present |= quint8(1u << NickField | 1u << DateField);
    data->nick = nick;
    data->date = date;
    if (data != d.data())
        d.reset(data);
}

bool TextAttributeSet::containsDate() const
{
    if (!d)
        return false;
    if (d->present & (1u << DateField))
        return true;
    const QVariantMap& untyped = other();
    return !untyped.isEmpty() && untyped.contains(DateKey);
}

void TextAttributeSet::setNickAndDate(const QString& nick, qint64 date, bool nickShared)
{
    // The shared style is copied only when it holds a nick or a date of another type.
    const QVariantMap& untyped = other();
    if (!untyped.isEmpty() && (untyped.contains(NickNameKey) || untyped.contains(DateKey))) {
        QVariantMap& map = detachedStyle().other;
        map.remove(NickNameKey);
        map.remove(DateKey);
    }
    Data& data = detached();
    data.present |= quint8(1u << NickField | 1u << DateField);
    data.nick = nickShared ? nick : sharedNick(nick);
    data.date = date;
}

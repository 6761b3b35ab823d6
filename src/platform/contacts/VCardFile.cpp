/*
 * Parses vCard bytes into cards and properties while remembering the byte range each came from, so
 * edits can be spliced into the original text. parse() joins folded lines, splits each into group,
 * name, parameters and raw value, and gathers them per card; the Card accessors look properties up
 * by name and decode values on demand. withProperty() and withoutCard() return new bytes and leave
 * the object as it was, so its ranges fit only the old bytes: parse the result before a second
 * edit.
 */
#include "VCardFile.h"

namespace {

bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Splits at sep outside double quotes (parameter values may be quoted).
QList<QByteArray> splitOutsideQuotes(const QByteArray& text, char sep)
{
    // The quotes stay in the parts. There is at least one part, even for empty text, which
    // parseContentLine() relies on when it takes the first.
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == sep && !quoted) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

// name, group and parameters of an unfolded line; false for a line that is not a content line.
bool parseContentLine(const QByteArray& line, VCardFile::Property* property)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    const QByteArray name = head.takeFirst().trimmed();
    // Without a dot this is -1, so the group becomes empty and mid(0) takes the whole name.
    const qsizetype dot = name.lastIndexOf('.');
    property->group = QString::fromUtf8(name.left(std::max<qsizetype>(dot, 0)));
    // Upper case here lets the look-ups compare names exactly; callers must pass upper-case names.
    property->name = QString::fromUtf8(name.mid(dot + 1)).toUpper();
    for (const QByteArray& param : std::as_const(head))
        property->params.append(QString::fromUtf8(param).trimmed());
    property->rawValue = line.mid(colon + 1);
    return true;
}

// Each backslash is consumed together with the character after it, so an escaped backslash
// followed by "n" stays a backslash and an "n" and does not become a line break. A lone backslash
// at the end is kept.
QString unescaped(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            c = value[++i];
            if (c == QLatin1Char('n') || c == QLatin1Char('N'))
                c = QLatin1Char('\n');
        }
        text.append(c);
    }
    return text;
}

// Blanks are removed first because unfolding drops only one per continuation line and the strict
// decoder would stop at the rest. Empty or malformed data gives nullopt, not a partial picture, so
// photo() can try the next PHOTO.
std::optional<QByteArray> decodeBase64(const QByteArray& text)
{
    QByteArray compact = text;
    compact.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (compact.isEmpty())
        return std::nullopt;
    QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

// "data:[<media type>][;base64],<data>" (RFC 2397), as vCard 4.0 writes embedded pictures.
std::optional<QByteArray> decodeDataUri(const QByteArray& value)
{
    const qsizetype comma = value.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    // 5 is the length of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so meta is
    // the 16 bytes "image/png;base64".
    const QByteArray meta = value.mid(5, comma - 5);
    const QByteArray data = value.mid(comma + 1);
    if (meta.toLower().endsWith(";base64"))
        return decodeBase64(data);
    return QByteArray::fromPercentEncoding(data);
}

// The data URI test comes before the encoding parameter, so such a value is decoded by its own
// header whatever the parameters say. A value that is neither, such as a link to a picture, gives
// nullopt; nothing is fetched.
std::optional<QByteArray> photoData(const VCardFile::Property& line)
{
    bool base64 = false;
    for (const QString& p : line.params) {
        // 3.0 "ENCODING=b", 2.1 "ENCODING=BASE64" or a bare "BASE64".
        if (p.compare(QLatin1String("ENCODING=b"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("ENCODING=BASE64"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0)
            base64 = true;
    }
    const QByteArray value = line.rawValue.trimmed();
    // Writers that treat every value as text escape the ";" and "," of a data URI; a URI never
    // holds a backslash of its own.
    if (value.toLower().startsWith("data:"))
        return decodeDataUri(unescaped(QString::fromUtf8(value)).toUtf8());
    if (base64)
        return decodeBase64(value);
    return std::nullopt;
}

} // namespace

QString VCardFile::Property::text() const
{
    return unescaped(value());
}

// Splits the still escaped value and unescapes each part afterwards; the other way round an
// escaped semicolon would look like a separator. "Doe\;Smith;Ann" gives "Doe;Smith" and "Ann".
QStringList VCardFile::Property::components() const
{
    const QString raw = value();
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\'))
            ++i;
        else if (raw[i] == QLatin1Char(';')) {
            parts.append(unescaped(QStringView(raw).mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(unescaped(QStringView(raw).mid(std::min(start, raw.size()))));
    return parts;
}

const VCardFile::Property* VCardFile::Card::first(const QString& name) const
{
    for (const Property& property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

QString VCardFile::Card::version() const
{
    const Property* p = first(QStringLiteral("VERSION"));
    return p ? p->value().trimmed() : QString();
}

QString VCardFile::Card::uid() const
{
    const Property* p = first(QStringLiteral("UID"));
    return p ? p->text().trimmed() : QString();
}

// N holds the family name first and the given name second: "Doe;Ann;;;" gives "Ann" here and "Doe"
// in lastName(). value() returns an empty string when the component is missing.
QString VCardFile::Card::firstName() const
{
    const Property* p = first(QStringLiteral("N"));
    return p ? p->components().value(1) : QString();
}

QString VCardFile::Card::lastName() const
{
    const Property* p = first(QStringLiteral("N"));
    return p ? p->components().value(0) : QString();
}

QString VCardFile::Card::organisation() const
{
    const Property* p = first(QStringLiteral("ORG"));
    return p ? p->components().value(0) : QString();
}

// Either mark is enough: a KIND with another value does not end the search, X-ABSHOWAS is still
// asked.
bool VCardFile::Card::isCompany() const
{
    if (const Property* kind = first(QStringLiteral("KIND"))) {
        const QString value = kind->text().trimmed();
        if (value.compare(QLatin1String("org"), Qt::CaseInsensitive) == 0
            || value.compare(QLatin1String("organization"), Qt::CaseInsensitive) == 0)
            return true;
    }
    const Property* showAs = first(QStringLiteral("X-ABSHOWAS"));
    return showAs && showAs->text().trimmed().compare(QLatin1String("COMPANY"), Qt::CaseInsensitive) == 0;
}

QString VCardFile::Card::formattedName() const
{
    const Property* p = first(QStringLiteral("FN"));
    return p ? p->text() : QString();
}

QStringList VCardFile::Card::emails() const
{
    QStringList list;
    for (const Property& property : properties)
        if (property.name == QLatin1String("EMAIL"))
            list.append(property.text().trimmed());
    return list;
}

// Returns the first PHOTO that can be decoded, passing over links and damaged data, so a card with
// a link and an embedded picture still yields the picture.
std::optional<QByteArray> VCardFile::Card::photo() const
{
    for (const Property& property : properties)
        if (property.name == QLatin1String("PHOTO"))
            if (std::optional<QByteArray> data = photoData(property))
                return data;
    return std::nullopt;
}

// Joins the values of all such lines in card order; duplicates are kept.
QStringList VCardFile::Card::nicks() const
{
    QStringList list;
    for (const Property& property : properties)
        if (property.name == QLatin1String("X-QUOR-NICKS"))
            list += nickValues(property.value());
    return list;
}

// Unescapes before splitting, so an escaped comma separates nicks too, and a list written through
// escapedText() reads back as a list. "a\,b, ,c" gives "a", "b" and "c": blank entries are
// dropped.
QStringList VCardFile::nickValues(const QString& text)
{
    QStringList nicks = unescaped(text).split(QLatin1Char(','));
    for (QString& nick : nicks)
        nick = nick.trimmed();
    nicks.removeAll(QString());
    return nicks;
}

bool VCardFile::isCardFileName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.'))
           && (name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive)
               || name.endsWith(QLatin1String(".vcard"), Qt::CaseInsensitive));
}

// Lines that are not content lines are passed over without an error, as are properties outside a
// card. They remain in m_bytes, so an edit writes them back unchanged.
VCardFile VCardFile::parse(const QByteArray& bytes)
{
    VCardFile file;
    file.m_bytes = bytes;
    const qsizetype n = bytes.size();
    Card current;
    int depth = 0; // cards inside a card (2.1 AGENT) are not cards of their own here
    // Some writers start the file with a byte order mark; it is kept, not taken for a name.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < n) {
        // One logical line: a physical line and the lines that continue it (RFC 6350 3.2: a line
        // break followed by a blank or tab). Folding may fall inside a UTF-8 sequence, so the
        // bytes are joined before they are decoded.
        const qsizetype begin = i;
        // Only the first blank of a continuation goes: "NOTE:ab", a break and two blanks before
        // "cd" join to "NOTE:ab cd". The first break seen is remembered as the style of the line.
        QByteArray logical;
        QByteArray lineBreak;
        for (;;) {
            qsizetype end = i;
            while (end < n && !isBreak(bytes[end]))
                ++end;
            logical.append(bytes.constData() + i, end - i);
            qsizetype next = end;
            if (next < n && bytes[next] == '\r')
                ++next;
            if (next < n && bytes[next] == '\n')
                ++next;
            if (lineBreak.isNull())
                lineBreak = bytes.mid(end, next - end);
            i = next;
            if (i < n && next > end && (bytes[i] == ' ' || bytes[i] == '\t'))
                ++i; // the continuation's first blank is the fold itself
            else
                break;
        }
        Property property;
        if (!parseContentLine(logical, &property))
            continue;
        property.begin = begin;
        // The range is half-open and covers the folded continuations and the final line break, so
        // cutting it out removes the property completely.
        property.end = i;
        const bool isCard = property.rawValue.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
        if (property.name == QLatin1String("BEGIN") && isCard) {
            // Only the outermost BEGIN starts a card. Its line break becomes the card's, so lines
            // added later match the file's style.
            if (depth++ == 0) {
                current = Card();
                current.begin = begin;
                if (!lineBreak.isEmpty())
                    current.lineBreak = lineBreak;
            }
        } else if (property.name == QLatin1String("END") && isCard) {
            // An END without an open card is ignored, keeping depth from going negative.
            if (depth > 0 && --depth == 0) {
                current.endLine = begin;
                current.end = i;
                file.m_cards.append(current);
            }
        } else if (depth == 1) {
            current.properties.append(property);
        }
    }
    // A last card without END still counts: the file may have been cut short.
    if (depth > 0) {
        // endLine keeps its default here, by which withProperty() recognises a card that has no
        // END line.
        current.end = n;
        file.m_cards.append(current);
    }
    return file;
}

// Puts lines, given unfolded and without a line break, in place of the card's properties called
// name; an empty list removes them. The group is not compared, so "item1.EMAIL" matches "EMAIL" as
// well. An index out of range returns the bytes unchanged.
QByteArray VCardFile::withProperty(int cardIndex, const QString& name, const QList<QByteArray>& lines) const
{
    if (cardIndex < 0 || cardIndex >= m_cards.size())
        return m_bytes;
    const Card& card = m_cards[cardIndex];
    QByteArray replacement;
    for (const QByteArray& line : lines)
        replacement += folded(line, card.lineBreak);
    QByteArray out;
    out.reserve(m_bytes.size() + replacement.size());
    qsizetype at = 0;
    bool placed = false;
    // Copies the gaps between matches, relying on properties being in file order. With matches at
    // bytes 40-60 and 90-110 the result is bytes 0-40, the new lines, 60-90, then everything from
    // 110: the new lines take the first match's place and later matches vanish.
    for (const Property& property : card.properties) {
        if (property.name != name)
            continue;
        out.append(m_bytes.constData() + at, property.begin - at);
        if (!placed)
            out += replacement;
        placed = true;
        at = property.end;
    }
    if (!placed) {
        // Before END:VCARD; a card cut short gets its line at its end, on a line of its own.
        qsizetype insertAt = card.endLine >= 0 ? card.endLine : card.end;
        out.append(m_bytes.constData() + at, insertAt - at);
        // Without this break the new property would be glued to the end of the card's last line
        // and read as part of its value.
        if (card.endLine < 0 && !out.isEmpty() && !isBreak(out.back()))
            out += card.lineBreak;
        out += replacement;
        at = insertAt;
    }
    out.append(m_bytes.constData() + at, m_bytes.size() - at);
    return out;
}

// Removes everything from the BEGIN line through the break after END, nested cards included. Other
// cards and text between cards keep their bytes; a card cut short goes up to the end of the file.
QByteArray VCardFile::withoutCard(int cardIndex) const
{
    if (cardIndex < 0 || cardIndex >= m_cards.size())
        return m_bytes;
    const Card& card = m_cards[cardIndex];
    QByteArray out = m_bytes;
    out.remove(card.begin, card.end - card.begin);
    return out;
}

// The counterpart of unescaped(). Working on bytes is sound because in UTF-8 the bytes of a
// multi-byte character never equal an ASCII character. CR LF, a lone CR and a lone LF each become
// one "\n" escape, so no raw break can end the property early.
QByteArray VCardFile::escapedText(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Breaks a line so that no physical line exceeds 75 bytes, not counting the break, and ends it
// with one. 160 ASCII bytes become pieces of 75, 74 and 11; exactly 75 bytes stay whole.
QByteArray VCardFile::folded(const QByteArray& line, const QByteArray& lineBreak)
{
    constexpr qsizetype Width = 75;
    QByteArray out;
    qsizetype at = 0;
    qsizetype width = Width;
    while (line.size() - at > width) {
        // If a three-byte character starts at byte 74, the cut at 75 falls inside it and moves
        // back to 74. Stopping at at + 1 guarantees progress even when the bytes are not valid
        // UTF-8.
        qsizetype cut = at + width;
        // Never between the bytes of one character: back up to a lead byte.
        while (cut > at + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + at, cut - at);
        out += lineBreak;
        out += ' ';
        at = cut;
        width = Width - 1; // the continuation's blank counts
    }
    out.append(line.constData() + at, line.size() - at);
    out += lineBreak;
    return out;
}

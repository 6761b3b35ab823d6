#pragma once
// One vCard file (2.1, 3.0 or 4.0; one or several cards) as it is written, for the contacts
// folder's readers and its one writer. Reading cuts the file into cards and content lines and
// remembers where each line lies in the bytes; an edit replaces the lines of one property of one
// card, or one card, and leaves every other byte as it was: lines this code does not understand,
// their folding, their line breaks, other cards. Any thread; a VCardFile is a plain value.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class VCardFile {
public:
    struct Property {
        QString group;      // "item1" of "item1.EMAIL", else empty
        QString name;       // upper case
        QStringList params; // as written, e.g. "TYPE=home", "ENCODING=b"
        QByteArray rawValue; // unfolded, undecoded
        qsizetype begin = 0; // the line's bytes in the file, folded, with its line break
        qsizetype end = 0;

        QString value() const { return QString::fromUtf8(rawValue); }
        // The value as text, its backslash escapes undone.
        QString text() const;
        // A structured value (N, ADR) cut at its unescaped ";", each part unescaped.
        QStringList components() const;
    };

    struct Card {
        qsizetype begin = 0;    // from the start of BEGIN:VCARD ...
        qsizetype end = 0;      // ... to after END:VCARD's line break (the file's end without one)
        qsizetype endLine = -1; // where END:VCARD starts; -1 for a card cut short
        QByteArray lineBreak = "\r\n"; // what the card's lines end with
        QList<Property> properties; // the card's own lines, without BEGIN, END and nested cards

        const Property* first(const QString& name) const;
        QString version() const;
        QString uid() const;
        // N's given and family names; empty when the card has no N.
        QString firstName() const;
        QString lastName() const;
        // ORG's first component (the organisation's name).
        QString organisation() const;
        // Whether the card stands for a company: KIND:org (4.0), or X-ABShowAs:COMPANY as the
        // address books that keep the "show as company" flag write it.
        bool isCompany() const;
        QString formattedName() const;
        QStringList emails() const;
        // The first PHOTO that carries its picture in the card (base64 or a data: URI).
        std::optional<QByteArray> photo() const;
        // The X-QUOR-NICKS values: comma-separated, on one or several lines.
        QStringList nicks() const;
    };

    static VCardFile parse(const QByteArray& bytes);
    // Whether a file of that name in a contacts folder holds cards (".vcf", ".vcard"; hidden
    // files, such as a writer's temporary ones, do not).
    static bool isCardFileName(const QString& name);

    const QByteArray& bytes() const { return m_bytes; }
    const QList<Card>& cards() const { return m_cards; }

    // The file with every line of property name in card replaced by lines (each a whole
    // unfolded content line without line break; folded and ended as the card's lines are). The
    // new lines go where the first old one was, or before END:VCARD when there was none.
    QByteArray withProperty(int card, const QString& name, const QList<QByteArray>& lines) const;
    // The file without card (its bytes from BEGIN to END's line break).
    QByteArray withoutCard(int card) const;

    // A text value with its "\", ";", "," and line breaks escaped.
    static QByteArray escapedText(const QString& text);
    // line folded at 75 octets (never inside a UTF-8 sequence), each piece ended by lineBreak.
    static QByteArray folded(const QByteArray& line, const QByteArray& lineBreak);
    // The nicks of an X-QUOR-NICKS value. Generic writers escape the commas of what they take for
    // one text ("bob\,robert"); a nick never holds a comma, so every comma separates.
    static QStringList nickValues(const QString& text);

private:
    QByteArray m_bytes;
    QList<Card> m_cards;
};

#pragma once
// The emoticon set in use: the text forms of each emoticon (Resources/emoticons.plist, name ->
// forms) and its image in the chosen set (Resources/Emoticons/<set>/<set>.plist, name -> image
// file), and the substitution of forms by their images in a styled line. Main thread only.

#include "AttributedText.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QREmoticons {
public:
    // Loads the set named setName from the resources folder (resourcesDir, empty: the tree's);
    // false, keeping the tables as they were, when the forms file cannot be read.
    bool setDefaultEmoticons(const QString& setName, const QString& resourcesDir = QString());

    // The images by emoticon name (an emoticon whose image did not load has none).
    const QHash<QString, QImage>& defaultEmoticons() const { return m_images; }
    bool isEmpty() const { return m_forms.empty(); }

    // Replaces each form that stands alone (at the start of the text after the nick prefix, or
    // after a space; followed by a space or the end of the line) by the object character U+FFFC
    // carrying the emoticon's name under TextAttributes::Attachment.
    void scanForEmoticons(AttributedText& line) const;
    // The same for a line whose characters are text (line.string()), its nick prefix ending at
    // start; text is changed as the line is.
    void scanForEmoticons(AttributedText& line, QString& text, qsizetype start) const;
    // A text form of the emoticon name (the longest), "" for a name the set does not have.
    QString formForName(const QString& name) const;

private:
    // (form, name), longest forms first so ":-))" is not taken for ":-)".
    std::vector<std::pair<QString, QString>> m_forms;
    QString m_firstCharacters; // the characters a form begins with
    quint64 m_firstAscii[2] = {0, 0}; // the same for the characters below 128, a bit each
    bool beginsForm(QChar c) const
    {
        const char16_t u = c.unicode();
        if (u < 128)
            return (m_firstAscii[u >> 6] >> (u & 63)) & 1u;
        return m_firstCharacters.contains(c);
    }
    // Whether text holds one of the characters a form begins with: most lines hold none, and one
    // pass over the text, many characters a step, tells so before any word is looked at.
    bool mayHoldForm(QStringView text) const;
    char16_t m_searched[4] = {}; // the first characters of a set of at most four, searched together
    QHash<QString, QImage> m_images;
};

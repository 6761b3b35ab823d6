#include "QREmoticons.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QDir>
#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool QREmoticons::setDefaultEmoticons(const QString& setName, const QString& resourcesDir)
{
    const QDir resources(resourcesDir.isEmpty() ? Paths::resourcesDir() : resourcesDir);
    const std::optional<QVariant> forms =
        PropertyList::readFile(resources.filePath(QStringLiteral("emoticons.plist")));
    if (!forms || forms->typeId() != QMetaType::QVariantMap)
        return false;
    const QDir setDir(resources.filePath(QStringLiteral("Emoticons/") + Paths::safeFileName(setName)));
    const QVariantMap files =
        PropertyList::readFile(setDir.filePath(Paths::safeFileName(setName) + QStringLiteral(".plist")))
            .value_or(QVariant())
            .toMap();

    std::vector<std::pair<QString, QString>> formList;
    QHash<QString, QImage> images;
    const QVariantMap names = forms->toMap();
    for (auto it = names.begin(); it != names.end(); ++it) {
        for (const QVariant& form : it.value().toList()) {
            if (!form.toString().isEmpty())
                formList.emplace_back(form.toString(), it.key());
        }
        const QString file = files.value(it.key()).toString();
        QImage image;
        if (!file.isEmpty() && image.load(setDir.filePath(Paths::safeFileName(file))))
            images.insert(it.key(), image);
    }
    std::stable_sort(formList.begin(), formList.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // Only forms with an image can be shown.
    std::erase_if(formList, [&images](const auto& form) { return !images.contains(form.second); });
    m_firstCharacters.clear();
    m_firstAscii[0] = m_firstAscii[1] = 0;
    for (const auto& form : formList) {
        const QChar first = form.first.at(0);
        if (!m_firstCharacters.contains(first))
            m_firstCharacters.append(first);
        if (first.unicode() < 128)
            m_firstAscii[first.unicode() >> 6] |= quint64(1) << (first.unicode() & 63);
    }
    // The searched characters are the first ones again in the places the set leaves free.
    for (std::size_t k = 0; k < std::size(m_searched); ++k) {
        m_searched[k] = m_firstCharacters.isEmpty()
            ? u'\0'
            : m_firstCharacters.at(std::min<qsizetype>(qsizetype(k), m_firstCharacters.size() - 1)).unicode();
    }
    m_forms = std::move(formList);
    m_images = std::move(images);
    return true;
}

void QREmoticons::scanForEmoticons(AttributedText& line) const
{
    if (line.isEmpty() || m_forms.empty())
        return;
    const AttributedText::Attributes first = line.attributesAt(0);
    qsizetype start = first.value(QRNickLength).toInt();
    if (first.contains(QRNickName) && !first.contains(QRNoColon))
        start += 1;
    QString text = line.string();
    scanForEmoticons(line, text, start);
}

void QREmoticons::scanForEmoticons(AttributedText& line, QString& text, qsizetype start) const
{
    if (m_forms.empty())
        return;
    // One pass over the text: a form may only begin at the start or after a space, and only with
    // one of the forms' first characters; matches are replaced from the end, so the positions
    // found stay right.
    const QStringView view = text;
    const qsizetype size = view.size();
    if (start >= size || !mayHoldForm(view.sliced(start)))
        return;
    const char16_t* units = view.utf16();
    std::vector<std::pair<qsizetype, const std::pair<QString, QString>*>> matches;
    // Only the start and the characters after a space are looked at: the spaces are found with
    // the string search, not a character at a time.
    for (qsizetype at = start; at < size;) {
        if (beginsForm(QChar(units[at]))) {
            for (const auto& form : m_forms) {
                const qsizetype end = at + form.first.size();
                if (!view.sliced(at).startsWith(form.first))
                    continue;
                if (end < size && units[end] != u' ' && units[end] != u'\n')
                    continue;
                matches.emplace_back(at, &form);
                // The search goes on after the form: a form ending in a space lets the next
                // one begin right after it.
                at = end - 1;
                break;
            }
        }
        const char16_t* space = QtPrivate::qustrchr(view.sliced(at), u' ');
        if (space == units + size)
            break;
        at = space - units + 1;
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        AttributedText::Attributes attributes = line.attributesAt(it->first);
        attributes.insert(TextAttributes::Attachment, it->second->second);
        const QString object(QChar(0xFFFC));
        line.replace({it->first, it->second->first.size()}, AttributedText(object, attributes));
        text.replace(it->first, it->second->first.size(), object);
    }
}

bool QREmoticons::mayHoldForm(QStringView text) const
{
    // A set whose forms begin with many different characters is not searched for each of them.
    if (m_firstCharacters.size() > qsizetype(std::size(m_searched)))
        return true;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    const auto wanted = [this](char16_t c) {
        return c == m_searched[0] || c == m_searched[1] || c == m_searched[2] || c == m_searched[3];
    };
#ifdef __SSE2__
    if (size >= 8) {
        // Eight characters a step, compared with the four searched at once; the last step ends
        // at the end of the text, over characters already looked at.
        const __m128i first0 = _mm_set1_epi16(short(m_searched[0]));
        const __m128i first1 = _mm_set1_epi16(short(m_searched[1]));
        const __m128i first2 = _mm_set1_epi16(short(m_searched[2]));
        const __m128i first3 = _mm_set1_epi16(short(m_searched[3]));
        for (qsizetype i = 0;; i += 8) {
            const qsizetype at = std::min(i, size - 8);
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
            const __m128i found =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, first0), _mm_cmpeq_epi16(chunk, first1)),
                             _mm_or_si128(_mm_cmpeq_epi16(chunk, first2), _mm_cmpeq_epi16(chunk, first3)));
            if (_mm_movemask_epi8(found) != 0)
                return true;
            if (at == size - 8)
                return false;
        }
    }
#endif
    return std::any_of(units, units + size, wanted);
}

QString QREmoticons::formForName(const QString& name) const
{
    for (const auto& [form, formName] : m_forms)
        if (formName == name)
            return form;
    return QString();
}

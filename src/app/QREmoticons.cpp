/*
 * Loads the table of typed emoticon forms with a set's images, then swaps forms found in a line
 * for one placeholder character that carries the emoticon's name. Loading must succeed before
 * scanning has any effect, since a form whose name has no image stays as text. The view that draws
 * the line finds the image by that name.
 */
#include "QREmoticons.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QDir>
#include <algorithm>

bool QREmoticons::setDefaultEmoticons(const QString& setName, const QString& resourcesDir)
{
    const QDir resources(resourcesDir.isEmpty() ? Paths::resourcesDir() : resourcesDir);
    const std::optional<QVariant> forms =
        PropertyList::readFile(resources.filePath(QStringLiteral("emoticons.plist")));
    // Returning here leaves the forms and images of an earlier load in place. A missing set list
    // below is milder: it counts as empty, so the forms load without images.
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
    // Longer forms are tried first; equal lengths keep their order from the table.
    std::stable_sort(formList.begin(), formList.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    m_forms = std::move(formList);
    m_images = std::move(images);
    return true;
}

void QREmoticons::scanForEmoticons(AttributedText& line) const
{
    if (line.isEmpty() || m_forms.empty())
        return;
    const AttributedText::Attributes first = line.attributesAt(0);
    // The nick prefix is never searched: for "bob" with a colon the scan starts at 3 + 1 = 4.
    qsizetype start = first.value(QRNickLength).toInt();
    if (first.contains(QRNickName) && !first.contains(QRNoColon))
        start += 1;
    for (const auto& [form, name] : m_forms) {
        if (!m_images.contains(name))
            continue;
        qsizetype from = start;
        while (from < line.length()) {
            const qsizetype at = line.view().indexOf(form, from);
            if (at < 0)
                break;
            const qsizetype end = at + form.size();
            // The test for start comes first, so a match at 0 never reads the character at -1.
            const bool before = at == start || line.at(at - 1) == QLatin1Char(' ');
            const bool after = end >= line.length() || line.at(end) == QLatin1Char(' ')
                || line.at(end) == QLatin1Char('\n');
            if (!before || !after) {
                from = at + 1;
                continue;
            }
            AttributedText::Attributes attributes = line.attributesAt(at);
            attributes.insert(TextAttributes::Attachment, name);
            // The line shrinks here: a three-character form at 4 turns a length of 10 into 8, and
            // the search goes on at 5. The length is therefore read again on each pass.
            line.replace({at, form.size()}, AttributedText(QString(QChar(0xFFFC)), attributes));
            from = at + 1;
        }
    }
}

/*
 * Reads the service's answer in steps, each of which can refuse it with a reason: size, property
 * list, dictionary, then the type of its revision. The archive name and version are optional, and
 * a value that isn't text becomes an empty string. integerValue brings the accepted revision types
 * down to one int.
 */
#include "QRVersionAnswer.h"

#include "PropertyList.h"
#include "QuorExtension.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString ArchiveNameKey = QStringLiteral("ArchiveName");
const QString RevisionKey = QStringLiteral("Revision");
const QString VersionKey = QStringLiteral("Version");

// The integer value of a number or of the leading integer of a text; 0 for anything else.
int integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int: {
        const qlonglong number = value.toLongLong();
        // Clamped before the narrowing, which would otherwise wrap: 3000000000 becomes 2147483647,
        // not a negative revision.
        return int(std::clamp<qlonglong>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    case QMetaType::Double: {
        const double number = value.toDouble();
        // NaN passes through std::clamp unchanged, and converting it to int is undefined.
        if (std::isnan(number))
            return 0;
        // The fraction is dropped, so 212.9 counts as 212 and isn't newer than build 212.
        return int(std::clamp<double>(std::trunc(number), std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
    }
    case QMetaType::QString: {
        int number = 0;
        QuorExtension::intValue(value.toString(), &number);
        return number;
    }
    default:
        return 0;
    }
}

} // namespace

std::optional<QRVersionAnswer> QRVersionAnswer::fromData(const QByteArray& data, QString* why)
{
    auto fail = [why](const QString& text) -> std::optional<QRVersionAnswer> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    // Checked before parsing, so an oversized answer costs no parse; exactly MaxBytes is still
    // accepted.
    if (data.size() > MaxBytes)
        return fail(QStringLiteral("the answer is longer than %1 bytes").arg(MaxBytes));
    QString error;
    const std::optional<QVariant> root = PropertyList::fromData(data, &error);
    if (!root)
        return fail(QStringLiteral("the answer is not a property list: %1").arg(error));
    if (root->typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("the answer is not a dictionary"));
    const QVariantMap answer = root->toMap();
    // Without a revision nothing can be compared: no answer, rather than "no new version".
    const int revisionType = answer.value(RevisionKey).typeId();
    // A missing key yields an invalid QVariant, whose type matches none of these. Only the type is
    // judged: any text passes, whatever integerValue then makes of it.
    if (revisionType != QMetaType::LongLong && revisionType != QMetaType::ULongLong
        && revisionType != QMetaType::Double && revisionType != QMetaType::QString)
        return fail(QStringLiteral("the answer has no Revision"));
    const QVariant name = answer.value(ArchiveNameKey);
    const QVariant version = answer.value(VersionKey);
    // An answer without an archive name still succeeds; callers ask hasArchive() before building a
    // download URL.
    return QRVersionAnswer(name.typeId() == QMetaType::QString ? name.toString() : QString(),
                           integerValue(answer.value(RevisionKey)),
                           version.typeId() == QMetaType::QString ? version.toString() : QString());
}

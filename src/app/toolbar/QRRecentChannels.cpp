/*
 * Works out new recent-channel lists, newest first, without storing them. Names are compared
 * without regard to case.
 */
#include "QRRecentChannels.h"

namespace QRRecentChannels {

QStringList adding(QStringList list, const QString& name)
{
    if (name.isEmpty())
        return list;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const QString& entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; });
    if (found != list.end()) {
        // The entry keeps its old spelling: adding "#Qt" to "#a", "#qt" gives "#qt", "#a".
        list.move(found - list.begin(), 0);
        return list;
    }
    list.prepend(name);
    while (list.size() > Limit)
        list.removeLast();
    return list;
}

QStringList cleaned(const QStringList& list)
{
    QStringList kept;
    for (const QString& name : list) {
        if (name.isEmpty())
            continue;
        // The first spelling wins, so "#a", "#A", "#b" becomes "#a", "#b".
        const bool repeated = std::any_of(kept.cbegin(), kept.cend(), [&](const QString& entry) {
            return entry.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!repeated)
            kept.append(name);
        if (kept.size() == Limit)
            break;
    }
    return kept;
}

} // namespace QRRecentChannels

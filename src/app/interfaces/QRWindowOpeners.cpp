/*
 * Stores window openers as named registry entries, then lists them in menu order or runs one by
 * its name.
 */
#include "QRWindowOpeners.h"

#include <algorithm>
#include <memory>

QRRegistration::Undo QRWindowOpeners::add(const QString& name, const QString& title, int place, std::function<void()> open)
{
    return QRServices::add<QRWindowOpener>(name, std::make_shared<QRWindowOpener>(QRWindowOpener{name, title, place, std::move(open)}));
}

std::vector<const QRWindowOpener*> QRWindowOpeners::windows()
{
    const std::vector<QRWindowOpener*> registered = QRServices::all<QRWindowOpener>();
    std::vector<const QRWindowOpener*> windows(registered.begin(), registered.end());
    // The sort is stable, so windows that share a place keep the order in which the registry gave
    // them.
    std::stable_sort(windows.begin(), windows.end(), [](const auto* a, const auto* b) { return a->place < b->place; });
    return windows;
}

bool QRWindowOpeners::has(const QString& name)
{
    return QRServices::find<QRWindowOpener>(name) != nullptr;
}

bool QRWindowOpeners::open(const QString& name)
{
    const QRWindowOpener* window = QRServices::find<QRWindowOpener>(name);
    // An entry with an empty function counts as registered: has() answers true for it while this
    // answers false.
    if (!window || !window->open)
        return false;
    // The opener may register windows of its own: it runs from a copy.
    const std::function<void()> opener = window->open;
    opener();
    return true;
}

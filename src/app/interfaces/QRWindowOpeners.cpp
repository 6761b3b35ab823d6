#include "QRWindowOpeners.h"

#include <algorithm>

namespace {

std::vector<QRWindowOpeners::Window>& registered()
{
    static std::vector<QRWindowOpeners::Window> windows;
    return windows;
}

QRWindowOpeners::Window* find(const QString& name)
{
    auto& windows = registered();
    const auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& window) { return window.name == name; });
    return it == windows.end() ? nullptr : &*it;
}

} // namespace

QRRegistration::Undo QRWindowOpeners::add(const QString& name, const QString& title, std::function<void()> open)
{
    if (Window* window = find(name)) {
        window->title = title;
        window->open = std::move(open);
    } else {
        registered().push_back({name, title, std::move(open)});
    }
    return [name] { remove(name); };
}

const std::vector<QRWindowOpeners::Window>& QRWindowOpeners::windows()
{
    return registered();
}

bool QRWindowOpeners::has(const QString& name)
{
    return find(name) != nullptr;
}

bool QRWindowOpeners::open(const QString& name)
{
    const Window* window = find(name);
    if (!window || !window->open)
        return false;
    // The opener may register windows of its own: it runs from a copy.
    const std::function<void()> opener = window->open;
    opener();
    return true;
}

void QRWindowOpeners::remove(const QString& name)
{
    auto& windows = registered();
    windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const auto& window) { return window.name == name; }),
                  windows.end());
}

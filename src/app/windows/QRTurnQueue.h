#pragma once
// Objects that wait for the event loop to come round, to be taken together at that turn. Main
// thread only.

#include <QPointer>
#include <algorithm>
#include <vector>

// Adds item to the objects waiting for the event loop to come round, unless it waits already;
// answers whether it is the first (the caller then asks for them to be taken at that turn).
template <class T>
bool queueForTurn(std::vector<QPointer<T>>& waiting, T* item)
{
    if (!waiting.empty()
        && (waiting.back() == item || std::find(waiting.cbegin(), waiting.cend(), item) != waiting.cend()))
        return false;
    waiting.emplace_back(item);
    return waiting.size() == 1;
}

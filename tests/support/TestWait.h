#pragma once
// Runs the calling thread's event loop until condition holds or the time is up.

#include <functional>

bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

#pragma once
// Runs the calling thread's event loop until condition holds or the time is up. The default time
// is for a condition that comes: generous, as the suite runs at twice the cores' jobs beside
// other load, and a condition that holds ends the wait at once. Between two askings it pauses for
// longer the more the asking costs and the longer it has waited (2 to 50 ms).

#include <functional>

bool waitUntil(const std::function<bool()>& condition, int milliseconds = 30000);

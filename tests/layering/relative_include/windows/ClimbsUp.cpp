// Reaches the delegate of a higher floor by climbing out of its folder: refused.
#include "../QuorAppDelegate.h"

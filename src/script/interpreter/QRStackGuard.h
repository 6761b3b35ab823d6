#pragma once
// How close the calling thread is to the end of its stack. The interpreter recurses for nested
// blocks, parentheses, keys and frames; it checks here before going deeper, so a runaway script
// stops with an error instead of overflowing a stack (connection threads have smaller ones than
// the main thread). Any thread; the bounds are read once per thread.
namespace QRStackGuard {
// True when less than the reserve is left below the caller's frame.
bool nearLimit();
}

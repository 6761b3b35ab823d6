#pragma once
// The layout of a crash report, shared by the fatal-signal handler that writes it and the crash
// reporter (libexec/quor-crash-reporter) that cuts it out of its file: a report starts at the
// line label HostNameLabel, and the registers of the crashed thread follow the line that
// starts with this processor's thread-state marker.

namespace CrashLog {

inline constexpr const char HostNameLabel[] = "Host Name:";

#if defined(__x86_64__)
inline constexpr const char ThreadStateMarker[] = "x86_64 Thread State:";
#elif defined(__aarch64__)
inline constexpr const char ThreadStateMarker[] = "ARM64 Thread State:";
#elif defined(__i386__)
inline constexpr const char ThreadStateMarker[] = "i386 Thread State:";
#elif defined(__powerpc__) || defined(__powerpc64__)
inline constexpr const char ThreadStateMarker[] = "PPC Thread State:";
#else
inline constexpr const char ThreadStateMarker[] = "Thread State:";
#endif

// Every marker a report may carry, this processor's first.
inline constexpr const char* const ThreadStateMarkers[] = {
    ThreadStateMarker, "x86_64 Thread State:", "ARM64 Thread State:", "PPC Thread State:", "i386 Thread State:",
};

} // namespace CrashLog

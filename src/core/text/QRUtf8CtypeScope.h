#pragma once
// A UTF-8 LC_CTYPE for the calling thread while the scope lives. Any thread may use one; it changes
// only that thread's locale.
#include <locale.h>

// glibc's regex reads the character type of the calling thread's locale when it compiles and runs
// a pattern. The client's text is UTF-8 whatever locale the process started in, so a match runs
// under this scope; "." then matches a character rather than a byte.
class QRUtf8CtypeScope {
public:
    QRUtf8CtypeScope();
    ~QRUtf8CtypeScope();
    QRUtf8CtypeScope(const QRUtf8CtypeScope&) = delete;
    QRUtf8CtypeScope& operator=(const QRUtf8CtypeScope&) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

/*
 * The constructor switches the calling thread's locale and the destructor restores the earlier
 * one, unless creating it failed.
 */
#include "QRUtf8CtypeScope.h"

#include <clocale>

QRUtf8CtypeScope::QRUtf8CtypeScope()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8)
        m_previous = uselocale(utf8);
}

QRUtf8CtypeScope::~QRUtf8CtypeScope()
{
    if (m_previous)
        uselocale(m_previous);
}

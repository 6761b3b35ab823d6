#pragma once
// The UTF-8 form of a short string without a heap allocation: the wildcard matcher and the
// nick hash run for every received line, and a QByteArray per call would dominate their cost.
// Longer strings spill to the heap. The bytes are those of QString::toUtf8(), including its
// "?" for an unpaired surrogate, so hashes and matches agree with stored UTF-8 text.

#include <QByteArrayView>
#include <QStringView>
#include <QVarLengthArray>

class Utf8Buffer {
public:
    explicit Utf8Buffer(QStringView text)
    {
        m_bytes.reserve(text.size());
        const char16_t* units = text.utf16();
        const qsizetype length = text.size();
        for (qsizetype i = 0; i < length; ++i) {
            char32_t c = units[i];
            if (c < 0x80) {
                m_bytes.append(char(c));
                continue;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(units[i + 1])) {
                c = QChar::surrogateToUcs4(char16_t(c), units[++i]);
            } else if (QChar::isSurrogate(c)) {
                m_bytes.append('?');
                continue;
            }
            appendMultiByte(c);
        }
    }

    QByteArrayView view() const { return QByteArrayView(m_bytes.constData(), m_bytes.size()); }

private:
    void appendMultiByte(char32_t c)
    {
        if (c < 0x800) {
            m_bytes.append(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            m_bytes.append(char(0xE0 | (c >> 12)));
            m_bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            m_bytes.append(char(0xF0 | (c >> 18)));
            m_bytes.append(char(0x80 | ((c >> 12) & 0x3F)));
            m_bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        }
        m_bytes.append(char(0x80 | (c & 0x3F)));
    }

    QVarLengthArray<char, 256> m_bytes;
};

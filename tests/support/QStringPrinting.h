#pragma once
// gtest shows a QString in a failure as the text it holds (in quotes), not as bytes.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

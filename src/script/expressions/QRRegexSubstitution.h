#pragma once
// One POSIX regular expression (glibc regex.h, extended or basic syntax) compiled once and used to
// replace its matches in texts: the first match, or every non-overlapping match from left to
// right. Matching runs on the UTF-8 form of the text under a UTF-8 character type, so "." is one
// character; the ranges found are turned back into characters of the text, which is spliced
// there and nowhere else. Any thread; one object is used by one thread at a time.
#include <QString>
#include <memory>

class QRRegexSubstitution {
public:
    QRRegexSubstitution(const QString& pattern, bool caseInsensitive, bool extended);
    ~QRRegexSubstitution();
    QRRegexSubstitution(const QRRegexSubstitution&) = delete;
    QRRegexSubstitution& operator=(const QRRegexSubstitution&) = delete;

    // False for a pattern that does not compile (or holds a NUL); errorText() says why.
    bool isValid() const { return m_valid; }
    const QString& errorText() const { return m_error; }

    // text with the first match (every match when global) replaced by replacement, in which "\0"
    // stands for the whole match and "\1" to "\9" for a sub-expression's text (empty when it took
    // no part or does not exist); a backslash before any other character is kept with it. An
    // empty match right after the previous match is passed over, as sed does. changed tells
    // whether anything matched.
    QString substitute(const QString& text, const QString& replacement, bool global, bool* changed) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
    bool m_valid = false;
    QString m_error;
};

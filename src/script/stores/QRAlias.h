#pragma once
// One alias: a command of the user's making, its name (kept as typed, found in any case), its script
// code (may be absent) and whether it is temporary (never written to the file). A value: the alias
// manager hands out copies, so an alias that removes or redefines itself while it runs is safe.
#include <QString>
#include <QVariantMap>
#include <optional>

class QRAlias {
public:
    QRAlias(const QString& name, const std::optional<QString>& code) : m_name(name), m_code(code) {}

    // A name an alias may have: not empty, no "." (plug-in and dotted built-in names), no white
    // space and none of the characters that end a command word ( ; ( ) { } $ % ).
    static bool isValidName(const QString& name);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const std::optional<QString>& code() const { return m_code; }
    void setCode(const std::optional<QString>& code) { m_code = code; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool temporary) { m_temporary = temporary; }

    // {"Name", "Code"}; "Name" alone for an alias without code.
    QVariantMap propertyListFromAlias() const;

private:
    QString m_name;
    std::optional<QString> m_code;
    bool m_temporary = false;
};

#pragma once
// One script event handler: its name (unique within its event), the script code run when the
// event fires, whether it is enabled and whether it is temporary (never written to the file).
// A value: the event manager hands out shared, immutable copies (QREventPtr), so a handler that
// changes or removes itself while it runs changes nothing under its own feet. Any thread.
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class QREvent {
public:
    QREvent(const QString& name, const QString& code, bool enabled, bool temporary = false)
        : m_name(name), m_code(code), m_enabled(enabled), m_temporary(temporary)
    {
    }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& code() const { return m_code; }
    void setCode(const QString& code) { m_code = code; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isTemporary() const { return m_temporary; }
    void setIsTemporary(bool temporary) { m_temporary = temporary; }

    // Orders two handlers by name (plain comparison of the texts).
    static bool compareEventName(const QREvent& a, const QREvent& b) { return a.m_name < b.m_name; }
    // {"Name", "Code", "Enabled"} with Enabled a boolean.
    QVariantMap propertyListFromEvent() const;
    // A handler read from a stored dictionary ("Name", "Code", "Enabled"), not temporary; a missing
    // or empty name or a non-dictionary gives nothing.
    static std::optional<QREvent> fromPropertyList(const QVariant& stored);

private:
    QString m_name;
    QString m_code;
    bool m_enabled;
    bool m_temporary;
};

using QREventPtr = std::shared_ptr<const QREvent>;

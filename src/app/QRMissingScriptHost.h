#pragma once
// Stands in for the script interpreter in a build without it: every typed line and script text
// is refused with a line that says so in the context, and no script event triggers. Main thread
// only.

#include "QRScriptHost.h"

#include <functional>

class QRMissingScriptHost : public QRScriptHost {
public:
    // show displays the client's own line in a context (null: the current one).
    explicit QRMissingScriptHost(std::function<void(const QString&, QRContext*)> show) : m_show(std::move(show)) {}

    void parseUserCommand(const QString& line, QRContext* context) override;
    bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) override;
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    void displayLine(const QString& text, QRContext* context) override;

private:
    std::function<void(const QString&, QRContext*)> m_show;
};

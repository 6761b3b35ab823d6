#pragma once
// The application's way into the shared script interpreter (QRUserParser): typed lines, script
// text, the application's events and its own lines. Main thread only.

#include "QRScriptHost.h"

class QRUserParser;

class QRUserParserHost : public QRScriptHost {
public:
    explicit QRUserParserHost(QRUserParser* parser) : m_parser(parser) {}

    void parseUserCommand(const QString& line, QRContext* context) override;
    bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) override;
    bool runScriptFile(const QString& path, QRContext* context) override;
    bool checkIfTriggeringEventForType(const QString& type) const override;
    bool doEventForType(const QString& type, QRContext* context, const QStringList& params) override;
    void displayLine(const QString& text, QRContext* context) override;

private:
    QRUserParser* m_parser;
};

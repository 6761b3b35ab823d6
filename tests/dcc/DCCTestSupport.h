#pragma once
// What the DCC tests share: the display lines the transfers post, random files, and a transfer
// pair made and run on loopback.
#include "NotificationCenter.h"
#include "QRMessage.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <memory>

// Collects the text of every display line posted while it lives (main thread).
class DisplayLines : public QObject {
public:
    DisplayLines()
    {
        NotificationCenter::defaultCenter()->addObserver(this, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                m_lines << (*message)->message();
        });
    }
    ~DisplayLines() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    QStringList lines() const { return m_lines; }
    bool contains(const QString& text) const
    {
        for (const QString& line : m_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    QStringList m_lines;
};

QByteArray randomBytes(qsizetype size);
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

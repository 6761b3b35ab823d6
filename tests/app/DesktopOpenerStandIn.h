#pragma once
// The desktop's opener (xdg-open), standing in for a window test: first on PATH while it lives, it
// writes down each address it is asked to open, one a line, in recordPath(). Its folder holds
// other scratch files of the test too (filePath).

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

class DesktopOpenerStandIn {
public:
    DesktopOpenerStandIn() : m_path(qgetenv("PATH"))
    {
        if (!m_bin.isValid())
            return;
        QFile opener(m_bin.filePath(QStringLiteral("xdg-open")));
        if (!opener.open(QIODevice::WriteOnly))
            return;
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(recordPath()).toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + m_path);
        m_valid = true;
    }
    ~DesktopOpenerStandIn() { qputenv("PATH", m_path); }
    DesktopOpenerStandIn(const DesktopOpenerStandIn&) = delete;
    DesktopOpenerStandIn& operator=(const DesktopOpenerStandIn&) = delete;

    bool isValid() const { return m_valid; }
    QString recordPath() const { return filePath(QStringLiteral("opened")); }
    QString filePath(const QString& name) const { return m_bin.filePath(name); }

    // The addresses opened so far; a line still being written (no newline yet) is not counted.
    QStringList opened() const
    {
        QFile record(recordPath());
        if (!record.open(QIODevice::ReadOnly))
            return {};
        QByteArray text = record.readAll();
        text.truncate(text.lastIndexOf('\n') + 1);
        QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
    bool m_valid = false;
};

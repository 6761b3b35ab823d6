#pragma once
// Writes a user script into the manager's scripts folder and loads it there; the test fails with
// the manager's error when the script does not load. For the test programs that link the user
// scripts themselves (quor_userscripts).
#include "QRASManager.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

inline void loadUserScript(QRASManager& manager, const QString& name, const QByteArray& source)
{
    const QString path = QDir(manager.defaultAppleScriptFolder()).filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(source), source.size()) << path.toStdString();
    file.close();
    QString error;
    ASSERT_TRUE(manager.addAndExecuteASWithPath(path, &error)) << error.toStdString();
}

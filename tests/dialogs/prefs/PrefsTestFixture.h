#pragma once
// The preferences window over a fresh settings home: a model over a Preferences.plist of a
// temporary folder, the real pane bundles of the build (or a copy of them), and a controller
// that counts its beeps.

#include "../SheetTestFixture.h"
#include "PythonTools.h"
#include "QRPrefsController.h"
#include "QRPreferencePane.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMainWindow>
#include <memory>

class CountingPrefsController : public QRPrefsController {
public:
    using QRPrefsController::QRPrefsController;
    void beep() const override { ++beeps; }
    mutable int beeps = 0;
};

class PrefsTestFixture : public SheetTestFixture {
protected:
    static QString builtPanesDir() { return QStringLiteral(QUOR_PANES_DIR); }

    // A copy of the built bundles without those named in left out.
    QString copyOfPanes(const QStringList& leftOut)
    {
        const QString target = m_home.filePath(QStringLiteral("panes"));
        const QDir source(builtPanesDir());
        for (const QString& bundle : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (leftOut.contains(bundle.section(QLatin1Char('.'), 0, 0)))
                continue;
            copyTree(source.filePath(bundle), target + QLatin1Char('/') + bundle);
        }
        return target;
    }

    void openWindow(const QString& panesDir = builtPanesDir())
    {
        controller = std::make_unique<CountingPrefsController>(model.get(), panesDir, store);
        controller->showWindow();
    }

    // The shown pane's child of that name.
    template <typename T>
    T* paneChild(const char* name) const
    {
        QRPreferencePane* pane = controller->currentPane();
        EXPECT_NE(pane, nullptr);
        if (!pane || !pane->mainView())
            return nullptr;
        T* found = pane->mainView()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Leaves the shown page and has the model write Preferences.plist; answers it as plistlib
    // reads it (each value tagged with its type).
    QJsonObject leaveAndRead()
    {
        controller->swapView(QRPrefsController::ShowAll);
        model->setNeedsSave(true);
        EXPECT_TRUE(model->synchronize());
        return plistlibDump(Paths::preferencesFile()).value(QStringLiteral("v")).toObject();
    }

    static QJsonValue valueOf(const QJsonObject& plist, const char* key, const char* type)
    {
        const QJsonObject tagged = plist.value(QString::fromLatin1(key)).toObject();
        EXPECT_EQ(tagged.value(QStringLiteral("t")).toString(), QString::fromLatin1(type)) << key;
        return tagged.value(QStringLiteral("v"));
    }

    void TearDown() override
    {
        controller.reset();
        SheetTestFixture::TearDown();
    }

    std::unique_ptr<CountingPrefsController> controller;

private:
    static void copyTree(const QString& from, const QString& to)
    {
        QDir().mkpath(to);
        const QDir dir(from);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
            else
                QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        }
    }
};

#pragma once
// What the interpreter's tests share: a recorder of the lines scripts show (in order, with the
// context each was meant for), a run of script text that keeps the stopped frame for its error,
// and fakes of the alias and AppleScript services.
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRCommandServices.h"
#include "QRMessage.h"
#include "QRScriptServices.h"
#include "QRUserParser.h"
#include "QStringPrinting.h"
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

// Aliases by exact name (case ignored), as a test sets them.
class FakeAliases : public QRAliasLookup {
public:
    std::optional<QString> aliasCode(const QString& name) const override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_codes.constFind(name.toLower());
        if (it == m_codes.constEnd())
            return std::nullopt;
        return *it;
    }
    void set(const QString& name, const QString& code)
    {
        QMutexLocker lock(&m_mutex);
        m_codes.insert(name.toLower(), code);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_codes;
};

// One running AppleScript whose handlers answer "as:<name>".
class FakeAppleScripts : public QRAppleScriptHost {
public:
    int numberOfRunningAS() const override { return 1; }
    bool executeAliasHandler(const QString& name, const QStringList&, QString& returned) override
    {
        returned = QStringLiteral("as:") + name;
        return true;
    }
    int errorNumber() const override { return 0; }
    QString errorMessage() const override { return {}; }
    // Loading, unloading and running source are the real manager's (tests/automation).
    bool addAndExecuteASWithPath(const QString&, QString* error) override
    {
        if (error)
            *error = QStringLiteral("not loaded by the fake");
        return false;
    }
    bool removeAppleScriptWithPath(const QString&) override { return false; }
    QList<RunningScript> listOfRunningAS() const override { return {}; }
    bool executeSource(const QString&, QString&, QStringList& errorLines) override
    {
        errorLines = QStringList{QStringLiteral("not run by the fake")};
        return false;
    }
    QString defaultAppleScriptFolder() const override { return QStringLiteral("/nonexistent"); }
};

// The lines scripts show (QRMessageNeedDisplay), in order, between start() and stop().
class ShownLines {
public:
    void start()
    {
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
                QMutexLocker lock(&m_mutex);
                m_shown.append((*message)->message());
            }
        });
    }
    void stop() { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }
    // The lines shown so far, and clears them.
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_shown, {});
    }

private:
    QObject m_observer;
    QMutex m_mutex;
    QStringList m_shown;
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_shown.start();
        parser().setAliasLookup(&aliases);
    }
    void TearDown() override
    {
        parser().setAliasLookup(nullptr);
        parser().setAppleScriptHost(nullptr);
        m_shown.stop();
    }

    static QRUserParser& parser() { return *QRUserParser::sharedUserParser(); }

    // The lines shown so far, and clears them.
    QStringList takeShown() { return m_shown.take(); }

    // Runs text as the entry point for script text does; the lines it showed.
    QStringList run(const QString& text, QRContext* context = nullptr, const QStringList& params = {})
    {
        lastResult = parser().parseCommandBuffer(text, context, params);
        return takeShown();
    }

    // Runs text in a frame the test keeps (nothing printed), for its error and its state.
    std::unique_ptr<QRCommand> runFrame(const QString& text, const QStringList& params = {})
    {
        auto frame = std::make_unique<QRCommand>(text, nullptr, nullptr);
        if (!params.isEmpty())
            frame->setParamsList(params);
        lastResult = parser().parseCommand(*frame);
        return frame;
    }

    FakeAliases aliases;
    bool lastResult = false;

private:
    ShownLines m_shown;
};

// The file panel as the windows answer it: what a command asked for is kept, and the test answers
// later (or never, as a user who cancels). Nothing else of the windows is there.
class FilePanelStandIn : public QRCommandServices {
public:
    bool isDCCChat(const QRContext*) const override { return false; }
    bool isDCCChatConnected(const QRContext*) const override { return false; }
    bool sendDCCChatMessage(QRContext*, const QString&) override { return false; }
    void manualConnection() override {}
    void terminateApplication() override {}
    bool chooseFile(FilePanel kind, const QString& title, const QString& directory,
                    std::function<void(const QString&)> chosen, const QString& nameFilter = {}) override
    {
        ++opened;
        fileFilter = nameFilter;
        fileKind = kind;
        fileTitle = title;
        fileDirectory = directory;
        fileChosen = std::move(chosen);
        return true;
    }

    int opened = 0;
    std::optional<FilePanel> fileKind;
    QString fileTitle;
    QString fileDirectory;
    QString fileFilter;
    std::function<void(const QString&)> fileChosen;
};

// The front of the scripts module: loads it on first need and passes the calls on.
#include "QRUserScripts.h"

#include "Paths.h"
#include "QRModule.h"
#include "QRUserParser.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

QRUserScripts* QRUserScripts::shared()
{
    // C++ makes the initialisation of a function-local static thread-safe, so two threads asking
    // at the same moment still get one front.
    static QRUserScripts* const front = new QRUserScripts; // lives for the whole run
    return front;
}

// Three cases: an existing folder is left alone, a missing path is made with its missing parents,
// and a plain file in the way is only logged. m_folder keeps the path in each case.
QRUserScripts::QRUserScripts()
    : m_folder(QDir::cleanPath(Paths::scriptsDir()))
{
    const QFileInfo info(m_folder);
    if (!info.exists())
        QDir().mkpath(m_folder);
    else if (!info.isDir())
        SysLog::log(QStringLiteral("Error: i cannot create 'Quor Scripts' folder because already exists a file with same name at the same location"));
}

void QRUserScripts::loadIfFolderHasScripts()
{
    // The suffix is compared here rather than given as the name filter "*.js" (which QDir compares
    // without regard to case too): a name filter is a regular expression, and compiling one at every
    // start would map the expression library's compiler for nothing.
    QDirIterator entries(m_folder, QDir::Files | QDir::Readable | QDir::Hidden);
    // Subfolders are not entered, and the loop stops at the first match: "Greet.JS" counts,
    // "greet.js.bak" does not.
    bool found = false;
    while (!found && entries.hasNext())
        found = entries.nextFileInfo().fileName().endsWith(QLatin1String(".js"), Qt::CaseInsensitive);
    if (!found)
        return;
    QString error;
    if (!manager(&error))
        showLine(error);
}

// The pointer is checked without the lock, then again under it, so once the module is loaded a
// call costs one atomic read. A failure is not remembered: m_manager stays null, and the next call
// tries to load again.
QRUserScriptManager* QRUserScripts::manager(QString* error)
{
    if (QRUserScriptManager* loaded = loadedManager())
        return loaded;
    QMutexLocker lock(&m_loadMutex);
    // Another thread may have finished loading while this one waited for the lock.
    if (QRUserScriptManager* loaded = loadedManager())
        return loaded;
    QString why;
    const auto shared = QRModule::function<QRSharedUserScriptManager>(QString::fromLatin1(QRScriptsModuleName),
                                                                     QRSharedUserScriptManagerName, &why);
    QRUserScriptManager* made = shared ? shared() : nullptr;
    if (!made) {
        // The fallback text serves the case where the module's function was found but returned
        // null, which leaves why empty. Callers may pass a null error.
        if (error) {
            *error = QCoreApplication::translate("QRUserScripts", "User scripts cannot be run: %1")
                         .arg(why.isEmpty() ? QStringLiteral("the scripts module made no script manager") : why);
        }
        return nullptr;
    }
    // The release store pairs with the acquire load in loadedManager(): a thread that sees the
    // pointer also sees the manager fully made.
    m_manager.store(made, std::memory_order_release);
    return made;
}

void QRUserScripts::showLine(const QString& text)
{
    QRUserParser::sharedUserParser()->displayLine(text, {}, nullptr);
}

// --- Asked on every event and name lookup: never loads the module --------------------------------

int QRUserScripts::numberOfRunningAS() const
{
    // The pointer is read once into a local, so the test and the call use the same value.
    const QRUserScriptManager* loaded = loadedManager();
    return loaded ? loaded->numberOfRunningAS() : 0;
}

bool QRUserScripts::hasHandlerForEvent(const QString& type, bool raw) const
{
    const QRUserScriptManager* loaded = loadedManager();
    return loaded && loaded->hasHandlerForEvent(type, raw);
}

bool QRUserScripts::executeHandler(const QString& type, const QVariantList& params)
{
    QRUserScriptManager* loaded = loadedManager();
    return loaded && loaded->executeHandler(type, params);
}

bool QRUserScripts::executeRawHandler(const QString& numeric, const QVariantList& params)
{
    QRUserScriptManager* loaded = loadedManager();
    return loaded && loaded->executeRawHandler(numeric, params);
}

bool QRUserScripts::executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer)
{
    QRUserScriptManager* loaded = loadedManager();
    if (!loaded) {
        // Emptied so that a value left from an earlier call is not taken for this alias's result.
        returnBuffer.clear();
        return false;
    }
    return loaded->executeAliasHandler(name, params, returnBuffer);
}

int QRUserScripts::errorNumber() const
{
    const QRUserScriptManager* loaded = loadedManager();
    return loaded ? loaded->errorNumber() : 0;
}

QString QRUserScripts::errorMessage() const
{
    const QRUserScriptManager* loaded = loadedManager();
    return loaded ? loaded->errorMessage() : QString();
}

QList<QRAppleScriptHost::RunningScript> QRUserScripts::listOfRunningAS() const
{
    const QRUserScriptManager* loaded = loadedManager();
    return loaded ? loaded->listOfRunningAS() : QList<RunningScript>();
}

bool QRUserScripts::removeAppleScriptWithPath(const QString& path)
{
    // Nothing can be loaded before the module is.
    QRUserScriptManager* loaded = loadedManager();
    return loaded && loaded->removeAppleScriptWithPath(path);
}

// Never loads the module just to end it. The pointer stays set, so later calls still reach the
// manager.
void QRUserScripts::shutdown()
{
    if (QRUserScriptManager* loaded = loadedManager())
        loaded->shutdown();
}

// --- What needs a script: loads the module ------------------------------------------------------

bool QRUserScripts::addAndExecuteASWithPath(const QString& path, QString* error)
{
    // When loading fails, manager() has already filled error, and the script is not tried.
    QRUserScriptManager* scripts = manager(error);
    return scripts && scripts->addAndExecuteASWithPath(path, error);
}

bool QRUserScripts::executeSource(const QString& source, QString& result, QStringList& errorLines)
{
    QString error;
    QRUserScriptManager* scripts = manager(&error);
    if (!scripts) {
        // The reason is appended after the lines the caller already holds; result is left
        // untouched.
        errorLines << error;
        return false;
    }
    return scripts->executeSource(source, result, errorLines);
}

// The caller gets no result back, so a failed load is shown as a line here.
void QRUserScripts::runAppleScriptLater(const QString& path)
{
    QString error;
    if (QRUserScriptManager* scripts = manager(&error))
        scripts->runAppleScriptLater(path);
    else
        showLine(error);
}

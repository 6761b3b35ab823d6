/*
 * Loads shared libraries by module name and looks up functions in them. One mutex is held from the
 * table lookup to the resolved address, so two threads asking for the same module cannot both load
 * it.
 */
#include "QRModule.h"

#include "Paths.h"

#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <memory>

namespace QRModule {

QString path(const QString& module)
{
    return Paths::modulesDir() + QStringLiteral("/lib") + module + QStringLiteral(".so");
}

void* function(const QString& module, const char* name, QString* error)
{
    // Loaded modules stay for the run: the objects they made may live until the end.
    static QHash<QString, std::shared_ptr<QLibrary>> loaded;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    std::shared_ptr<QLibrary>& library = loaded[module];
    if (!library)
        library = std::make_shared<QLibrary>(path(module));
    // After a failed load the QLibrary stays in the table unloaded, so the next call tries again.
    if (!library->isLoaded() && !library->load()) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    void* found = reinterpret_cast<void*>(library->resolve(name));
    if (!found && error)
        *error = library->errorString();
    return found;
}

} // namespace QRModule

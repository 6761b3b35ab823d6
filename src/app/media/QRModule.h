#pragma once
// The program's own modules: small shared libraries in the tree's lib folder (next to libquor)
// that alone link what only a rarely used feature needs (Qt Multimedia and its audio libraries
// for sounds, Qt Print Support for printing, Qt Qml for user scripts). A session that never plays
// a sound, prints or runs a script never maps them. A module is loaded on the first call and stays
// loaded. Any thread (the user scripts' module may first be needed by a connection's thread).

#include <QString>

namespace QRModule {

// The module lib<module>.so in the tree's lib folder.
QString path(const QString& module);
// The function name exported by module (loaded when needed), or null with error saying why.
void* function(const QString& module, const char* name, QString* error = nullptr);

// A module's function as the type F.
template<typename F>
F function(const QString& module, const char* name, QString* error = nullptr)
{
    return reinterpret_cast<F>(function(module, name, error));
}

} // namespace QRModule

#include "QRAudioOutputProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace QRAudioOutputProbe {

namespace {

// A client.conf that names a server or lets the client look beyond the sockets (the local TCP
// port, the X display's host), or includes another file, may lead to a server.
bool configMayNameServer(const QByteArray& text)
{
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith(".include"))
            return true;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed().toLower();
        if (key == "default-server" && !value.isEmpty())
            return true;
        if ((key == "auto-connect-localhost" || key == "auto-connect-display")
            && (value == "yes" || value == "true" || value == "on" || value == "1" || value == "y" || value == "t"))
            return true;
    }
    return false;
}

// At most a megabyte of the file. A read of the whole limit would make a buffer of that size for
// a file of a few lines, kept by the text it gives back: the file's own size is read when known.
QByteArray readFile(const QString& path)
{
    constexpr qint64 Limit = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    return size > 0 && size < Limit ? file.readAll() : file.read(Limit);
}

// Every client.conf a client may read: the one PULSE_CLIENTCONFIG names, else the user's (and
// the old place of it) and the system's, each with the files of its ".d" folder.
QList<QByteArray> processClientConfigs()
{
    QStringList paths;
    const QString named = qEnvironmentVariable("PULSE_CLIENTCONFIG");
    if (!named.isEmpty()) {
        paths << named;
    } else {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        paths << config + QStringLiteral("/pulse/client.conf") << QDir::homePath() + QStringLiteral("/.pulse/client.conf")
              << QStringLiteral("/etc/pulse/client.conf");
    }
    QList<QByteArray> texts;
    for (const QString& path : std::as_const(paths)) {
        texts << readFile(path);
        // The suffix is compared here, as the name filter "*.conf" would (without regard to case):
        // a name filter is a regular expression, compiled for nothing at the first sound.
        const QDir folder(path + QStringLiteral(".d"));
        for (const QString& name : folder.entryList(QDir::Files | QDir::Readable)) {
            if (name.endsWith(QLatin1String(".conf"), Qt::CaseInsensitive))
                texts << readFile(folder.filePath(name));
        }
    }
    return texts;
}

// Whether a root window of the application's X display holds the property PULSE_SERVER, through
// which a session announces its server. libxcb is asked only where the xcb platform already
// loaded it; a display that cannot be asked may name one.
bool processDisplayAnnouncesServer()
{
#if QT_CONFIG(xcb)
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return true;
    // libxcb's types as its header lays them out.
    struct Cookie {
        unsigned int sequence;
    };
    struct AtomReply {
        quint8 responseType, pad0;
        quint16 sequence;
        quint32 length;
        quint32 atom;
    };
    struct PropertyReply {
        quint8 responseType, format;
        quint16 sequence;
        quint32 length;
        quint32 type; // 0 (None) when the window has no such property
        quint32 bytesAfter, valueLength;
        quint8 pad[12];
    };
    struct ScreenIterator {
        const quint32* screen; // a screen begins with its root window
        int remaining;
        int index;
    };
    using InternAtom = Cookie (*)(xcb_connection_t*, quint8, quint16, const char*);
    using InternAtomReply = AtomReply* (*)(xcb_connection_t*, Cookie, void**);
    using GetProperty = Cookie (*)(xcb_connection_t*, quint8, quint32, quint32, quint32, quint32, quint32);
    using GetPropertyReply = PropertyReply* (*)(xcb_connection_t*, Cookie, void**);
    using GetSetup = const void* (*)(xcb_connection_t*);
    using RootsIterator = ScreenIterator (*)(const void*);
    using ScreenNext = void (*)(ScreenIterator*);
    const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "xcb_intern_atom"));
    const auto internReply = reinterpret_cast<InternAtomReply>(dlsym(library, "xcb_intern_atom_reply"));
    const auto property = reinterpret_cast<GetProperty>(dlsym(library, "xcb_get_property"));
    const auto propertyReply = reinterpret_cast<GetPropertyReply>(dlsym(library, "xcb_get_property_reply"));
    const auto setup = reinterpret_cast<GetSetup>(dlsym(library, "xcb_get_setup"));
    const auto roots = reinterpret_cast<RootsIterator>(dlsym(library, "xcb_setup_roots_iterator"));
    const auto next = reinterpret_cast<ScreenNext>(dlsym(library, "xcb_screen_next"));
    bool announced = true;
    if (intern && internReply && property && propertyReply && setup && roots && next) {
        static const char name[] = "PULSE_SERVER";
        void* error = nullptr;
        AtomReply* atom = internReply(connection, intern(connection, 1, sizeof name - 1, name), &error);
        free(error);
        if (atom) {
            // No atom of that name: no window holds the property.
            announced = false;
            if (atom->atom != 0) {
                for (ScreenIterator it = roots(setup(connection)); it.remaining > 0 && !announced; next(&it)) {
                    error = nullptr;
                    PropertyReply* held = propertyReply(connection, property(connection, 0, it.screen[0], atom->atom, 0, 0, 0), &error);
                    announced = !held || held->type != 0;
                    free(held);
                    free(error);
                }
            }
            free(atom);
        }
    }
    dlclose(library);
    return announced;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY");
#endif
}

} // namespace

Environment processEnvironment()
{
    Environment environment;
    environment.variable = [](const char* name) { return qEnvironmentVariable(name); };
    environment.exists = [](const QString& path) { return QFileInfo::exists(path); };
    environment.clientConfigs = processClientConfigs;
    environment.displayAnnouncesServer = processDisplayAnnouncesServer;
    environment.root = geteuid() == 0;
    return environment;
}

bool mayHaveOutput(const Environment& environment)
{
    if (!environment.variable("PULSE_SERVER").isEmpty())
        return true;
    // The user's server's socket; without a runtime folder the client looks in places of its own.
    const QString runtime = environment.variable("PULSE_RUNTIME_PATH");
    const QString xdgRuntime = environment.variable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() && xdgRuntime.isEmpty())
        return true;
    if (environment.exists((runtime.isEmpty() ? xdgRuntime + QStringLiteral("/pulse") : runtime) + QStringLiteral("/native")))
        return true;
    // The system-wide server.
    if (environment.exists(QStringLiteral("/run/pulse/native")) || environment.exists(QStringLiteral("/var/run/pulse/native")))
        return true;
    // A server the client would start itself.
    if (!environment.root && environment.exists(QStringLiteral("/usr/bin/pulseaudio")))
        return true;
    for (const QByteArray& text : environment.clientConfigs())
        if (configMayNameServer(text))
            return true;
    return environment.displayAnnouncesServer();
}

bool mayHaveOutput()
{
    return mayHaveOutput(processEnvironment());
}

} // namespace QRAudioOutputProbe

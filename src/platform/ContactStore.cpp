#include "ContactStore.h"

#include "Paths.h"
#include "SysLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr quint32 WatchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Contact {
    QStringList nicks;
    QByteArray photo;
    bool hasPhoto = false;
};

// A content line split into its name (without group), its parameters and its value.
struct ContentLine {
    QString name;        // upper case
    QStringList params;  // as written, e.g. "ENCODING=b", "TYPE=JPEG", "BASE64"
    QString value;
};

// RFC 6350 3.2: a line break followed by one space or tab continues the previous line. Line
// breaks may be CR LF, LF or CR (files edited by hand).
QStringList unfoldedLines(const QString& text)
{
    QStringList lines;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = QStringView(text).mid(i, end - i);
        if (!line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t')) && !lines.isEmpty())
            lines.last().append(line.mid(1));
        else
            lines.append(line.toString());
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        i = end + 1;
    }
    return lines;
}

// Splits at sep outside double quotes.
QStringList splitOutsideQuotes(QStringView text, QChar sep)
{
    QStringList parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (text[i] == sep && !quoted) {
            parts.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    parts.append(text.mid(start).toString());
    return parts;
}

bool parseContentLine(const QString& line, ContentLine* parsed)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (line[i] == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    QStringList head = splitOutsideQuotes(QStringView(line).left(colon), QLatin1Char(';'));
    QString name = head.takeFirst().trimmed();
    // "item1.PHOTO": the group does not matter here.
    name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
    parsed->name = name.toUpper();
    parsed->params = head;
    parsed->value = line.mid(colon + 1);
    return true;
}

// The backslash escapes of vCard text undone ("\,", "\;", "\\", "\n").
QString unescapedText(const QString& value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            c = value[++i];
            if (c == QLatin1Char('n') || c == QLatin1Char('N'))
                c = QLatin1Char('\n');
        }
        text.append(c);
    }
    return text;
}

// The nicks of an X-QUOR-NICKS value. Generic vCard writers escape the commas of a value they
// take for one text ("bob\,robert"); a nick can never hold a comma, so every comma separates.
QStringList nickValues(const QString& value)
{
    QStringList nicks = unescapedText(value).split(QLatin1Char(','));
    for (QString& nick : nicks)
        nick = nick.trimmed();
    nicks.removeAll(QString());
    return nicks;
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    QByteArray compact = text.toLatin1();
    compact.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (compact.isEmpty())
        return std::nullopt;
    QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

// "data:[<media type>][;base64],<data>" (RFC 2397), as vCard 4.0 writes embedded pictures.
std::optional<QByteArray> decodeDataUri(const QString& value)
{
    if (!value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString meta = value.mid(5, comma - 5);
    const QString data = value.mid(comma + 1);
    if (meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return decodeBase64(data);
    return QByteArray::fromPercentEncoding(data.toUtf8());
}

// The picture a PHOTO line carries inline; nullopt for a link to elsewhere or bad data.
std::optional<QByteArray> photoData(const ContentLine& line)
{
    bool base64 = false;
    for (const QString& param : line.params) {
        const QString p = param.trimmed();
        // 3.0 "ENCODING=b", 2.1 "ENCODING=BASE64" or a bare "BASE64".
        if (p.compare(QLatin1String("ENCODING=b"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("ENCODING=BASE64"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0)
            base64 = true;
    }
    const QString value = line.value.trimmed();
    // Writers that treat every value as text escape the ";" and "," of a data URI; a URI never
    // holds a backslash of its own.
    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return decodeDataUri(unescapedText(value));
    if (base64)
        return decodeBase64(value);
    return std::nullopt;
}

QList<Contact> parseVCards(const QByteArray& bytes)
{
    QList<Contact> contacts;
    Contact current;
    int depth = 0; // cards inside a card (2.1 AGENT) are not contacts of their own here
    for (const QString& text : unfoldedLines(QString::fromUtf8(bytes))) {
        ContentLine line;
        if (!parseContentLine(text, &line))
            continue;
        const bool isCard = line.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        if (line.name == QLatin1String("BEGIN") && isCard) {
            if (depth++ == 0)
                current = Contact();
        } else if (line.name == QLatin1String("END") && isCard) {
            if (depth > 0 && --depth == 0)
                contacts.append(current);
        } else if (depth != 1) {
            continue;
        } else if (line.name == QLatin1String("X-QUOR-NICKS")) {
            current.nicks += nickValues(line.value);
        } else if (line.name == QLatin1String("PHOTO") && !current.hasPhoto) {
            if (std::optional<QByteArray> photo = photoData(line)) {
                current.photo = std::move(*photo);
                current.hasPhoto = true;
            }
        }
    }
    // A last card without END still counts: the file may have been cut short.
    if (depth > 0)
        contacts.append(current);
    return contacts;
}

bool isCardFile(const QString& name)
{
    return !name.startsWith(QLatin1Char('.'))
           && (name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive)
               || name.endsWith(QLatin1String(".vcard"), Qt::CaseInsensitive));
}

} // namespace

ContactStore::ContactStore(const QString& folder)
    : m_folder(folder.isEmpty() ? Paths::contactsDir() : folder)
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        SysLog::log(QStringLiteral("Contacts: changes to %1 cannot be watched (%2); the folder is looked at again "
                                   "every few seconds.")
                        .arg(m_folder, QString::fromLocal8Bit(strerror(errno))));
}

ContactStore::~ContactStore()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

quint64 ContactStore::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

QByteArray ContactStore::pictureDataForNick(const QString& nick)
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    if (nick.isEmpty())
        return QByteArray();
    return m_pictures.value(nick.toCaseFolded());
}

void ContactStore::refreshLocked()
{
    if (m_watch >= 0) {
        drainEventsLocked();
    } else if (!m_lastLook.isValid() || m_lastLook.elapsed() >= RetryMs) {
        m_lastLook.start();
        // Watching first, reading second: a change made while the files are read is reported.
        watchLocked();
        m_dirty = true;
    }
    if (m_dirty) {
        m_dirty = false;
        loadLocked();
    }
}

bool ContactStore::watchLocked()
{
    if (m_inotify < 0)
        return false;
    m_watch = inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(), WatchedEvents);
    return m_watch >= 0;
}

void ContactStore::dropWatchLocked()
{
    if (m_watch >= 0)
        inotify_rm_watch(m_inotify, m_watch);
    m_watch = -1;
}

void ContactStore::drainEventsLocked()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            break; // EAGAIN: nothing (more) happened
        m_dirty = true;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // The folder itself went away: look for it again later.
            if (m_watch >= 0 && event->wd == m_watch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                dropWatchLocked();
                m_lastLook.start();
            }
        }
    }
}

void ContactStore::loadLocked()
{
    ++m_generation;
    m_pictures.clear();
    QDir dir(m_folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        if (!isCardFile(name))
            continue;
        QFile file(dir.filePath(name));
        if (file.size() > MaxFileSize || !file.open(QIODevice::ReadOnly)) {
            SysLog::log(QStringLiteral("Contacts: %1 is skipped (%2).")
                            .arg(file.fileName(), file.size() > MaxFileSize ? QStringLiteral("too large")
                                                                            : file.errorString()));
            continue;
        }
        for (const Contact& contact : parseVCards(file.readAll())) {
            for (const QString& nick : contact.nicks) {
                const QString key = nick.toCaseFolded();
                if (!m_pictures.contains(key))
                    m_pictures.insert(key, contact.photo);
            }
        }
    }
}

// The system log: the test sink, the stderr copy, and text that must not be read as a format.
#include "SysLog.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs body with file descriptor 2 sent to a temporary file and answers what was written.
template <class Body>
QByteArray captureStderr(Body body)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile reader(file.fileName());
    EXPECT_TRUE(reader.open(QIODevice::ReadOnly));
    return reader.readAll();
}

// Sets an environment variable for the life of the object and restores it afterwards.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(SysLog, StderrCopyWhenAskedAndNothingElseWhileASinkIsSet)
{
    EnvGuard env("QUOR_SYSLOG_STDERR", "1");
    // Text from the network may hold '%': it must arrive as written, not as a format.
    const QByteArray plain = captureStderr([] { SysLog::log("bad line %s%n%d"); });
    EXPECT_EQ(plain, "Quor: bad line %s%n%d\n");

    QStringList sunk;
    SysLog::setSinkForTesting([&](const QString& m) { sunk << m; });
    const QByteArray whileSunk = captureStderr([] { SysLog::log("only the sink"); });
    SysLog::setSinkForTesting({});
    EXPECT_TRUE(whileSunk.isEmpty());
    EXPECT_EQ(sunk, QStringList{"only the sink"});
}

TEST(SysLog, NoStderrCopyUnlessAsked)
{
    EnvGuard env("QUOR_SYSLOG_STDERR", "0");
    EXPECT_TRUE(captureStderr([] { SysLog::log("quiet"); }).isEmpty());
}

TEST(SysLog, MessagesFromManyThreadsReachTheSinkOneAtATime)
{
    // The sink is deliberately not thread-safe: the log must serialise the calls.
    std::vector<QString> sunk;
    SysLog::setSinkForTesting([&](const QString& m) { sunk.push_back(m); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                SysLog::log(QString::number(t * 1000 + i));
        });
    }
    for (std::thread& t : threads)
        t.join();
    SysLog::setSinkForTesting({});
    EXPECT_EQ(sunk.size(), 1600u);
}

/*
 * Hands one mail to an external program and waits for it to end. The constructor settles the
 * method and the program's path once; deliver() starts that program, passes the mail in the form
 * it takes, and has finished() turn its end into an error text. An empty text means success
 * throughout.
 */
#include "QRMailDelivery.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// Applies to starting and to finishing separately, so with the 5 seconds after a kill one delivery
// can block its caller for about 125 seconds.
constexpr int DeliveryTimeoutMs = 60000;

// Header fields carry no line ends.
QString oneLine(QString text)
{
    // A line end here would start a new header field, or end the header. Each one becomes a space,
    // so "\r\n" gives two.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString finished(QProcess& process, const QString& name)
{
    if (!process.waitForFinished(DeliveryTimeoutMs)) {
        process.kill();
        // Lets the killed program be collected before the caller's QProcess is destroyed.
        process.waitForFinished(5000);
        return QStringLiteral("%1 did not finish").arg(name);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        // The program's own words go in last, so a "%1" in them is left alone. A result reads
        // "sendmail failed (status 1): no route".
        return QStringLiteral("%1 failed (status %2)%3")
            .arg(name)
            .arg(process.exitCode())
            .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }
    return {};
}

} // namespace

QRMailDelivery::QRMailDelivery()
{
    m_program = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
    // With a folder list, findExecutable() searches just those folders, hence the separate first
    // search on the PATH.
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("sendmail"),
                                                   {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib")});
    if (!m_program.isEmpty()) {
        m_method = Method::Sendmail;
        return;
    }
    m_program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    m_method = m_program.isEmpty() ? Method::None : Method::MailProgram;
}

bool QRMailDelivery::deliver(const QString& to, const QString& subject, const QString& body, QString* why) const
{
    QProcess process;
    QString failure;
    switch (m_method) {
    case Method::Sendmail: {
        // -i: a line holding a single "." is text, not the end of the message.
        process.start(m_program, {QStringLiteral("-t"), QStringLiteral("-i")});
        if (!process.waitForStarted(DeliveryTimeoutMs)) {
            failure = process.errorString();
            break;
        }
        // With -t sendmail takes the recipient from the To field, so the address is no argument.
        // The empty line ends the header; body is added after arg(), which leaves its percent
        // signs untouched.
        const QString message = QStringLiteral("To: %1\nSubject: %2\nMIME-Version: 1.0\n"
                                               "Content-Type: text/plain; charset=UTF-8\n"
                                               "Content-Transfer-Encoding: 8bit\n\n")
                                    .arg(oneLine(to), oneLine(subject))
                                + body;
        process.write(message.toUtf8());
        // sendmail reads the message up to the end of its input; without this it would wait until
        // the timeout.
        process.closeWriteChannel();
        failure = finished(process, QStringLiteral("sendmail"));
        break;
    }
    // Success here means that xdg-email ended with status 0, not that the user has sent the
    // message.
    case Method::MailProgram:
        process.start(m_program, {QStringLiteral("--utf8"), QStringLiteral("--subject"), oneLine(subject),
                                  QStringLiteral("--body"), body, oneLine(to)});
        if (!process.waitForStarted(DeliveryTimeoutMs)) {
            failure = process.errorString();
            break;
        }
        process.closeWriteChannel();
        failure = finished(process, QStringLiteral("xdg-email"));
        break;
    case Method::None:
        failure = QStringLiteral("Delivery class not configured");
        break;
    }
    // On success why keeps its old value; it may be null if the caller wants no reason.
    if (!failure.isEmpty() && why)
        *why = failure;
    return failure.isEmpty();
}

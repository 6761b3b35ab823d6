#pragma once
// How the crash reporter's mail leaves: through the system's mail transport (`sendmail -t`) when
// one is installed, else through the user's mail program (`xdg-email`, which opens a filled-in
// message for the user to send), else not at all. The programs are looked for on the PATH, and
// sendmail also in /usr/sbin and /usr/lib.

#include <QString>

class QRMailDelivery {
public:
    enum class Method { Sendmail, MailProgram, None };

    QRMailDelivery();
    Method method() const { return m_method; }

    // Hands the mail over; false with why set when the program failed.
    bool deliver(const QString& to, const QString& subject, const QString& body, QString* why) const;

private:
    Method m_method = Method::None;
    QString m_program;
};

#pragma once
// One piece of script code held back until the server has handled everything sent before it: a
// plain wait, or a redirected one whose output goes to a target while its server replies come
// back. A value; the wait controller (QRWaitController.h) queues it. Any thread.

#include <QString>
#include <QStringList>

class QRWait {
public:
    // redirect: the output target while the code runs; empty for a plain wait.
    QRWait(const QString& stuff, const QString& redirect = QString()) : m_stuff(stuff), m_redirect(redirect) {}

    const QString& stuff() const { return m_stuff; }
    const QString& redirect() const { return m_redirect; }
    bool isRedirect() const { return !m_redirect.isEmpty(); }
    // The positional parameters of the code's frame; empty for none.
    const QStringList& paramsList() const { return m_paramsList; }
    void setParamsList(const QStringList& params) { m_paramsList = params; }

private:
    QString m_stuff;
    QString m_redirect;
    QStringList m_paramsList;
};

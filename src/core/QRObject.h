#pragma once
// Root of the program's own classes: every instance reaches the application delegate through it.

#include <QObject>

class QRAppServices;

class QRObject : public QObject {
    Q_OBJECT
public:
    // Requires the shared application delegate to be registered.
    explicit QRObject(QObject* parent = nullptr);

    QRAppServices* quor() const { return m_quor; }

    // Registers the application delegate; once per run. A second registration is a programming
    // error: it is refused and logged. Tests may clear the registration with null.
    static void setSharedQuorInstance(QRAppServices* delegate);
    // The registered delegate. Asking before one is registered is a programming error.
    static QRAppServices* sharedQuorInstance();

private:
    QRAppServices* m_quor;
};

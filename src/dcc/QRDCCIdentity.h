#pragma once
// The user's own TLS identity for DCC: a self-signed certificate and its key, made once per user
// on first use (the key file is mode 0600) and kept in the application support folder. The
// listening side of a DCC over TLS presents it; peers are self-signed by nature, so each side
// shows the other's fingerprint rather than verifying anything. Any thread.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace QRDCCIdentity {

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Makes the identity when there is none yet; false with *error when it cannot be made or read.
bool ensure(QString* error = nullptr);
// The identity (null members when ensure() failed).
Identity load();
// Where it is kept (tests look at the files).
QString keyPath();
QString certificatePath();

} // namespace QRDCCIdentity

#include "QRMessage.h"

#include <QDateTime>

std::shared_ptr<const QRMessage> QRMessage::make(const QString& message, const QString& from,
                                                 qint32 type, const QVariantMap& userInfo, SenderStatus sender)
{
    return std::make_shared<const QRMessage>(QDateTime::currentSecsSinceEpoch(), message, from, type, userInfo,
                                             sender);
}

std::shared_ptr<const QRMessage> QRMessage::makeAt(qint64 date, const QString& message,
                                                   const QString& from, qint32 type,
                                                   const QVariantMap& userInfo, SenderStatus sender)
{
    // One allocation: the record and its reference count together.
    return std::make_shared<const QRMessage>(date, message, from, type, userInfo, sender);
}

QRMessage::QRMessage(qint64 date, const QString& message, const QString& from, qint32 type,
                     const QVariantMap& userInfo, SenderStatus sender)
    : m_type(type)
    , m_sender(sender)
    // A missing text is stored as the empty string, so readers never see a null one.
    , m_msg(message.isNull() ? QStringLiteral("") : message)
    , m_from(from)
    , m_date(date)
    , m_userInfo(userInfo)
{
}

QRMessage::Type QRMessage::displayType() const
{
    return m_type >= Info && m_type <= Topic ? Type(m_type) : Info;
}

bool QRMessage::isOwnMessage() const
{
    // Stored as "1"; a boolean true from a script or plug-in means the same.
    return m_userInfo.value(QROwnMessage).toBool();
}

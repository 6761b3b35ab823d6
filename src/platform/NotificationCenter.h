#pragma once
// Named notifications with an object filter, a user-info dictionary and an optional typed payload,
// delivered synchronously on the posting thread, or handed to the main thread (waiting or not).

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <any>
#include <functional>
#include <memory>
#include <vector>

struct Notification {
    QString name;
    QPointer<QObject> object;   // the sender the observers may filter on; may be null
    QVariantMap userInfo;
    std::any payload;           // typed payload, e.g. std::shared_ptr<const QRMessage>

    template <class T>
    const T* payloadAs() const { return std::any_cast<T>(&payload); }
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre; it lives on the main thread.
    static NotificationCenter* defaultCenter();

    // Registers handler for notifications called name (empty = every name) whose object is
    // objectFilter (null = any object). The registration is keyed by observer, which must call
    // removeObserver(observer) before it is destroyed.
    void addObserver(const QObject* observer, const QString& name, const QObject* objectFilter,
                     Handler handler);
    void removeObserver(const QObject* observer);
    void removeObserver(const QObject* observer, const QString& name,
                        const QObject* objectFilter = nullptr);

    // Delivers to every matching observer on the calling thread, in registration order.
    void post(const Notification& notification);
    void post(const QString& name, QObject* object, const QVariantMap& userInfo = {},
              std::any payload = {});

    // Delivers on the main thread. Called on the main thread it delivers at once. From another
    // thread: wait == false returns at once, deliveries keep each poster's order; wait == true
    // returns after the main thread delivered it. A notification whose object was destroyed
    // before delivery is dropped. Once the application is shutting down, a waiting post no
    // longer blocks.
    void postOnMainThread(const QString& name, QObject* object, const QVariantMap& userInfo = {},
                          bool wait = false, std::any payload = {});
    void postOnMainThread(Notification notification, bool wait);

private:
    explicit NotificationCenter(QObject* parent = nullptr);
    struct Registration;
    mutable QMutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
};

#pragma once
// The one registry of what a lower floor of the app (or the app, of the dialogs above it) asks of
// a higher one: each interface has at most one implementation registered, found by its type. The
// implementation registers itself where it is built, in a registration (QRRegistration) of its
// own .cpp:
//
//     const QRRegistration registration([](const QRRegistration::Context&) -> QRRegistration::Undo {
//         return QRServices::provide<QRSheetServices>(std::make_shared<QRDialogSheets>());
//     });
//
// The windows beside the main one are registered by name in QRWindowOpeners. Main thread only.

#include "QRRegistration.h"

#include <memory>
#include <typeinfo>

class QRServices {
public:
    // The registered implementation of Service; null while there is none.
    template <class Service>
    static Service* get()
    {
        return static_cast<Service*>(find(typeid(Service)));
    }
    // Registers service (null: none) as the implementation of Service, replacing the one before.
    template <class Service>
    static void set(Service* service)
    {
        store(typeid(Service), service);
    }
    // Registers service, kept until it is removed, and answers what removes it (nothing when
    // another has replaced it meanwhile).
    template <class Service>
    static QRRegistration::Undo provide(std::shared_ptr<Service> service)
    {
        Service* raw = service.get();
        return put(typeid(Service), raw, std::move(service));
    }

private:
    static void* find(const std::type_info& type);
    static void store(const std::type_info& type, void* service);
    static QRRegistration::Undo put(const std::type_info& type, void* service, std::shared_ptr<void> owner);
};

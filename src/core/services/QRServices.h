#pragma once
// The one registry of what a lower part of the client asks of a higher one (the engine of the
// notify sheet, the actions of their editor, the app of the sheets, windows and dialogs above it):
// each interface has at most one implementation registered, found by its type; an entry of a
// list (the windows beside the main one) is found by its type and its name. The implementation
// registers itself where it is built, in a registration of the app (QRRegistration) in its own
// .cpp:
//
//     const QRRegistration registration([](const QRRegistration::Context&) -> QRRegistration::Undo {
//         return QRServices::provide<QRSheetServices>(std::make_shared<QRDialogSheets>());
//     });
//
// Main thread only.

#include <QString>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class QRServices {
public:
    // What removes a registration again.
    using Undo = std::function<void()>;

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
    static Undo provide(std::shared_ptr<Service> service)
    {
        Service* raw = service.get();
        return put(typeid(Service), raw, std::move(service));
    }

    // Adds entry to the list of Entry under name, kept until it is removed; a later one of the
    // same name takes its place in the list. Answers what removes it (nothing when another of its
    // name has replaced it meanwhile).
    template <class Entry>
    static Undo add(const QString& name, std::shared_ptr<Entry> entry)
    {
        Entry* raw = entry.get();
        return addNamed(typeid(Entry), name, raw, std::move(entry));
    }
    // The entries of the list of Entry, in the order they were first added.
    template <class Entry>
    static std::vector<Entry*> all()
    {
        std::vector<Entry*> entries;
        for (void* entry : named(typeid(Entry)))
            entries.push_back(static_cast<Entry*>(entry));
        return entries;
    }
    // The entry of the list of Entry of that name; null when there is none.
    template <class Entry>
    static Entry* find(const QString& name)
    {
        return static_cast<Entry*>(findNamed(typeid(Entry), name));
    }

private:
    static void* find(const std::type_info& type);
    static void store(const std::type_info& type, void* service);
    static Undo put(const std::type_info& type, void* service, std::shared_ptr<void> owner);
    static Undo addNamed(const std::type_info& type, const QString& name, void* entry, std::shared_ptr<void> owner);
    static std::vector<void*> named(const std::type_info& type);
    static void* findNamed(const std::type_info& type, const QString& name);
};

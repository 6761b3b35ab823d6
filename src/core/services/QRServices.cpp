/*
 * Keeps two tables for the whole process, both keyed by type name and holding untyped pointers:
 * one slot per interface, and one ordered list of named entries per entry type. The header's
 * templates cast on the way in and out, so a type name must be used with one type only.
 * Registering gives back a function that removes the pointer it put in and leaves a later
 * replacement alone. Nothing is locked.
 */
#include "QRServices.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

// By the type's name: the program, the panes and the plug-ins each have their own copy of a type's
// information, but one name.
std::unordered_map<std::string, void*>& registered()
{
    // Built on first use, so a registration made during static initialisation of another .cpp
    // finds it ready.
    static std::unordered_map<std::string, void*> services;
    return services;
}

struct NamedEntry {
    QString name;
    void* entry;
    std::shared_ptr<void> owner;
};

std::unordered_map<std::string, std::vector<NamedEntry>>& lists()
{
    static std::unordered_map<std::string, std::vector<NamedEntry>> entries;
    return entries;
}

std::vector<NamedEntry>::iterator entryNamed(std::vector<NamedEntry>& list, const QString& name)
{
    return std::find_if(list.begin(), list.end(), [&](const NamedEntry& entry) { return entry.name == name; });
}

} // namespace

void* QRServices::find(const std::type_info& type)
{
    const auto& services = registered();
    const auto it = services.find(type.name());
    return it == services.end() ? nullptr : it->second;
}

void QRServices::store(const std::type_info& type, void* service)
{
    // Null is erased rather than stored, so a slot that exists has an implementation.
    if (service)
        registered()[type.name()] = service;
    else
        registered().erase(type.name());
}

QRServices::Undo QRServices::put(const std::type_info& type, void* service, std::shared_ptr<void> owner)
{
    store(type, service);
    // The owner lives in this function, not in the table: the caller must keep the function for as
    // long as the service is registered.
    return [name = std::string(type.name()), service, owner = std::move(owner)] {
        auto& services = registered();
        const auto it = services.find(name);
        if (it != services.end() && it->second == service)
            services.erase(it);
    };
}

QRServices::Undo QRServices::addNamed(const std::type_info& type, const QString& name, void* entry,
                                      std::shared_ptr<void> owner)
{
    std::vector<NamedEntry>& list = lists()[type.name()];
    const auto it = entryNamed(list, name);
    if (it != list.end()) {
        // Replacing in place keeps the position the name was first given.
        it->entry = entry;
        it->owner = std::move(owner);
    } else {
        list.push_back({name, entry, std::move(owner)});
    }
    // Only the raw pointer is captured, for comparing; the list alone holds the owner.
    return [typeName = std::string(type.name()), name, entry] {
        std::vector<NamedEntry>& entries = lists()[typeName];
        const auto it = entryNamed(entries, name);
        if (it == entries.end() || it->entry != entry)
            return;
        // The entry goes once the list has let it go (going, it may add or remove entries).
        const std::shared_ptr<void> owner = std::move(it->owner);
        entries.erase(it);
    };
}

std::vector<void*> QRServices::named(const std::type_info& type)
{
    // A copy of the pointers, so the list may change while the caller walks it, but it keeps no
    // entry alive.
    std::vector<void*> entries;
    const auto found = lists().find(type.name());
    if (found == lists().end())
        return entries;
    for (const NamedEntry& entry : found->second)
        entries.push_back(entry.entry);
    return entries;
}

void* QRServices::findNamed(const std::type_info& type, const QString& name)
{
    const auto found = lists().find(type.name());
    if (found == lists().end())
        return nullptr;
    const auto it = entryNamed(found->second, name);
    return it == found->second.end() ? nullptr : it->entry;
}

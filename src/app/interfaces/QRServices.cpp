#include "QRServices.h"

#include <string>
#include <unordered_map>

namespace {

// By the type's name: the program, the panes and the plug-ins each have their own copy of a type's
// information, but one name.
std::unordered_map<std::string, void*>& registered()
{
    static std::unordered_map<std::string, void*> services;
    return services;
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
    if (service)
        registered()[type.name()] = service;
    else
        registered().erase(type.name());
}

QRRegistration::Undo QRServices::put(const std::type_info& type, void* service, std::shared_ptr<void> owner)
{
    store(type, service);
    return [name = std::string(type.name()), service, owner = std::move(owner)] {
        auto& services = registered();
        const auto it = services.find(name);
        if (it != services.end() && it->second == service)
            services.erase(it);
    };
}

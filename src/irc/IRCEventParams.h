#pragma once
// The parameters of a script event, made on demand: a borrowed reference to a callable that
// returns them. A firing site hands one to IRCEngineServices::fireEvent, which calls it only when
// a handler listens, so an event nobody listens to builds nothing. Costs two pointers; it must not
// outlive the callable (pass a lambda straight to the call). Any thread, like its callable.

#include <QStringList>

#include <concepts>
#include <type_traits>

class IRCEventParams {
public:
    template <typename Make>
        requires(!std::same_as<std::remove_cvref_t<Make>, IRCEventParams> &&
                 std::convertible_to<std::invoke_result_t<const std::remove_reference_t<Make>&>, QStringList>)
    IRCEventParams(Make&& make) // NOLINT(google-explicit-constructor): a lambda stands for its list
        : m_make(static_cast<const void*>(&make))
        , m_call([](const void* make) -> QStringList {
            return (*static_cast<const std::remove_reference_t<Make>*>(make))();
        })
    {
    }

    QStringList operator()() const { return m_call(m_make); }

private:
    const void* m_make;
    QStringList (*m_call)(const void*);
};

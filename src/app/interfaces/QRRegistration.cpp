/*
 * Collects the registration objects in one process-wide list of pointers and runs a sorted copy of
 * it. Constructing a QRRegistration adds its address and destroying it takes the address out
 * again. QRRegistrations keeps the undo each run returns, in run order, so that its destructor can
 * walk them backwards.
 */
#include "QRRegistration.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Made by the first registration, so it outlives every static one.
std::vector<const QRRegistration*>& registered()
{
    static std::vector<const QRRegistration*> registrations;
    return registrations;
}

const char* baseName(const char* path)
{
    // "a/b/Foo.cpp" gives "Foo.cpp". The result points into path, so that string must outlive the
    // registration.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

QRRegistration::QRRegistration(Work work, const char* file, int line)
    : m_work(std::move(work)), m_fileName(baseName(file ? file : "")), m_line(line)
{
    registered().push_back(this);
}

QRRegistration::~QRRegistration()
{
    auto& registrations = registered();
    registrations.erase(std::remove(registrations.begin(), registrations.end(), this), registrations.end());
}

std::vector<const QRRegistration*> QRRegistration::all()
{
    std::vector<const QRRegistration*> registrations = registered();
    // The order of static objects of different files is not defined: they are put in order here.
    std::stable_sort(registrations.begin(), registrations.end(), [](const QRRegistration* a, const QRRegistration* b) {
        const int byFile = std::strcmp(a->fileName(), b->fileName());
        return byFile != 0 ? byFile < 0 : a->line() < b->line();
    });
    return registrations;
}

QRRegistrations::QRRegistrations(const QRRegistration::Context& context)
    : QRRegistrations(context, QRRegistration::all())
{
}

QRRegistrations::QRRegistrations(const QRRegistration::Context& context,
                                 const std::vector<const QRRegistration*>& registrations)
{
    m_undo.reserve(registrations.size());
    for (const QRRegistration* registration : registrations)
        m_undo.push_back(registration->run(context));
}

QRRegistrations::~QRRegistrations()
{
    for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo) {
        // A registration without work leaves an empty undo, which is skipped.
        if (*undo)
            (*undo)();
    }
}

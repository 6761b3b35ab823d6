#pragma once
// What the parts of the program register in the one registry (QRServices) for the parts that
// ask for them, each where it is built: the sheets the windows open (QRSheetServices), the windows
// beside the main one (QRWindowOpeners), the preferences window, the notify sheet, the action
// editor and what the preference panes reach. A registration is a static object in the .cpp of
// what it registers (libquor links every object of its layers, so none is left out):
//
//     const QRRegistration registration([](const QRRegistration::Context&) {
//         return QRWindowOpeners::add(QStringLiteral("addressBookManager"), QRABManager::tr("&Address Book"),
//                                     QRWindowOpeners::AddressBookPlace, [] { QRABManager::sharedABManager(); });
//     });
//
// Nothing runs when the object is made: main runs every registration once the application and
// its delegate exist (QRRegistrations), in the order of their files' names and then of their
// lines, and undoes them in the reverse order once the delegate has run, before it goes.
// Registrations do not depend on one another. Main thread only.

#include "QRServices.h"

#include <functional>
#include <vector>

class QWidget;

class QRRegistration {
public:
    // What a registration is handed when it runs.
    struct Context {
        // The main window, the parent of the sheets opened over it; null while there is none.
        std::function<QWidget*()> mainWindow;
    };
    // What undoes a registration (empty: nothing to undo).
    using Undo = QRServices::Undo;
    // Registers, and answers what undoes it.
    using Work = std::function<Undo(const Context&)>;

    // The registration of work, which the program runs at start-up; file and line are where it
    // is made (they order the registrations).
    explicit QRRegistration(Work work, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    ~QRRegistration();
    QRRegistration(const QRRegistration&) = delete;
    QRRegistration& operator=(const QRRegistration&) = delete;

    // Every registration there is, in the order they run.
    static std::vector<const QRRegistration*> all();

    Undo run(const Context& context) const { return m_work ? m_work(context) : Undo(); }
    // Where the registration was made: the file's name without its folders, and the line.
    const char* fileName() const { return m_fileName; }
    int line() const { return m_line; }

private:
    Work m_work;
    const char* m_fileName;
    int m_line;
};

// The registrations run for as long as this object lives: it runs them in order when it is made
// and undoes them in the reverse order when it goes.
class QRRegistrations {
public:
    // Every registration of the program (QRRegistration::all()).
    explicit QRRegistrations(const QRRegistration::Context& context);
    QRRegistrations(const QRRegistration::Context& context, const std::vector<const QRRegistration*>& registrations);
    ~QRRegistrations();
    QRRegistrations(const QRRegistrations&) = delete;
    QRRegistrations& operator=(const QRRegistrations&) = delete;

private:
    std::vector<QRRegistration::Undo> m_undo;
};

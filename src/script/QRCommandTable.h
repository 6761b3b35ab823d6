#pragma once
// The built-in command table: every command name with its handler, the skip routine that passes
// over it unexecuted, its HELP usage text and the context name its reports show. Built once when the
// interpreter is made; the command groups (commands/*.cpp) register their handlers into it then,
// and checkRegistrations() makes sure every row got its handler and every handler has its row.
// Read-only afterwards, so every thread reads it without a lock.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QRUserParser;
class QRCommand;

// A built-in command: true means the statement is done; false that the frame stops (an error
// recorded on the frame, or BREAK, RETURN or HALT). The cursor stands after the command name and
// its switches, which the frame already holds.
using QRCommandHandler = bool (*)(QRUserParser& parser, QRCommand& frame);

// How a command is passed over when it is not run.
enum class QRSkipKind { Normal, Callback, Iteration, If, For, Switch };

struct QRCommandRow {
    QString name;                 // upper case, as typed in scripts
    QString handlerName;          // "cmdMsg": rows sharing a handler share this name
    QString contextName;          // the name its warnings and error reports show ("msg", "leave")
    QRSkipKind skip = QRSkipKind::Normal;
    std::optional<QString> usage; // HELP's text; nullopt when HELP does not know the command
    QRCommandHandler handler = nullptr; // set by its command group
};

class QRCommandTable {
public:
    QRCommandTable();

    // Sets the handler of every row named by handlerName (BYE and QUIT share "cmdQuit"). False
    // when no row has that handler name. A name no row has and a name registered twice are kept
    // as registration faults. Only while the interpreter is made.
    bool registerHandler(const QString& handlerName, QRCommandHandler handler);

    // Where the rows and the registrations disagree, one sentence each: a row whose handler no
    // group registered, a registered handler no row names, a handler registered twice. Empty when
    // they agree.
    QStringList registrationFaults() const;
    // Once every group has registered. With faults, a debug build stops (qFatal) naming them all; a
    // release build logs them as critical, and each command concerned says it is missing.
    void checkRegistrations() const;

    // The row of a command (any case); null for a name that is no built-in command.
    const QRCommandRow* commandWithName(const QString& name) const;
    // The skip kind of a command (any case); nullopt for a name that is no built-in command.
    std::optional<QRSkipKind> skipCommandForCommand(const QString& name) const;
    // HELP's usage text (any case); nullopt when HELP knows no text for it.
    std::optional<QString> usageForCommand(const QString& name) const;

    QStringList commandNames() const;
    // The names HELP has a usage text for (what HELP without arguments lists).
    QStringList helpNames() const;
    // The handler names still without a handler (each a registration fault).
    QStringList missingHandlers() const;

private:
    void addRow(const char* name, const char* handler, QRSkipKind skip, const char* usage,
                const char* contextName = nullptr);
    void addHelpOnly(const char* name, const char* usage);

    std::vector<QRCommandRow> m_rows;
    QHash<QString, qsizetype> m_byName;     // upper-case name -> row
    QHash<QString, QString> m_helpOnly;     // usage texts of names without a row
    QStringList m_faults;                   // found while the groups register
};

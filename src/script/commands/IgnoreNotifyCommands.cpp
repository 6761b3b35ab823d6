// IGNORE and NOTIFY, and the registration of their group.
#include "IgnoreNotifyCommands.h"
#include "CommandListings.h"
#include "CommandSupport.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QRUserParser.h"
#include <QRegularExpression>
#include <optional>

namespace {

// Runs of spaces, commas and tabs count as one separator, and empty parts are dropped: "a, b,,c"
// gives a, b and c, while an empty or blank text gives an empty list, which the handlers test for.
QStringList splitList(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[ ,\t]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// Ignoring sets a type, NotIgnoring clears it from both sets of an entry, and NeverIgnoring
// records it as an exception. cmdIgnore picks one mode from the switches, and it holds for all
// masks and type names of that statement.
enum class IgnoreMode { Ignoring, NotIgnoring, NeverIgnoring };

QString modeLabel(IgnoreMode mode)
{
    switch (mode) {
    case IgnoreMode::NotIgnoring:
        return QStringLiteral("Not ignoring");
    case IgnoreMode::NeverIgnoring:
        return QStringLiteral("Never ignoring");
    case IgnoreMode::Ignoring:
        // Leaves the switch for the shared return below, which also gives the function a value on
        // every path.
        break;
    }
    return QStringLiteral("Ignoring");
}

// One mask of an IGNORE: its entry, as the type names of the list change it in turn.
class IgnoreEdit {
public:
    // Keeps references to the parser, frame and manager, so an edit must not outlive the command;
    // cmdIgnore builds one on the stack for each mask. The mask is looked up first as typed, and
    // under its stored form only if that finds nothing.
    IgnoreEdit(QRUserParser& parser, QRCommand& frame, QRIgnoreManager& ignores, const QString& mask, IgnoreMode mode)
        : m_parser(parser), m_frame(frame), m_ignores(ignores), m_mask(mask), m_key(QRIgnore::senderMask(mask)), m_mode(mode),
          m_entry(ignores.ignoreWithNick(mask, false))
    {
        // An entry stored as typed (by an older list) is found as well as one stored as a mask.
        if (!m_entry)
            m_entry = ignores.ignoreWithNick(m_key, false);
    }

    // Applies one type name to the mask. The outcomes are tested in order: None removes the whole
    // entry, a missing entry is refused or created, All with NotIgnoring removes the entry too,
    // and other names change bits. The entry is carried from one call to the next, so with several
    // names each call works on what the previous one left.
    void apply(const QString& typeName)
    {
        const int bits = QRIgnoreManager::ignoreTypeFromString(typeName);
        // None is a value of its own, distinct from the 0 of an unknown name, and it removes the
        // entry whatever the mode is.
        if (bits == QRIgnore::None) {
            removeEntry(QStringLiteral("%1 is not in the ignorance list!"));
            return;
        }
        if (!m_entry) {
            // There is nothing to take away from a mask without an entry. This test comes before
            // the one for unknown names, so the warning appears for those as well.
            if (m_mode == IgnoreMode::NotIgnoring) {
                m_frame.warning(QStringLiteral("%1 is not on the ignorance list").arg(m_mask));
                return;
            }
            if (bits == 0)
                return; // an unknown name changes nothing
            // The new entry starts with no types and no exceptions, then is read back so that
            // changeBits has a copy to work on. If it can't be found again, the name is given up
            // without a line.
            m_ignores.addIgnore(m_key, 0, 0);
            m_entry = m_ignores.ignoreWithNick(m_key, false);
            if (!m_entry)
                return;
        }
        // Clearing all types drops the entry outright, its exceptions included. The empty text
        // means no "missing" line, and the entry is known to exist at this point.
        if (bits == QRIgnore::All && m_mode == IgnoreMode::NotIgnoring) {
            removeEntry(QString());
            return;
        }
        changeBits(bits);
        if (bits == QRIgnore::All) {
            show(m_mode == IgnoreMode::Ignoring ? QStringLiteral("Ignoring ALL messages from %1").arg(m_mask)
                                                : QStringLiteral("Never ignoring messages from %1").arg(m_mask));
            return;
        }
        // An unknown name listed beside a known one arrives here with 0 bits when the mask has an
        // entry, and it gets no line.
        if (bits != 0)
            show(QStringLiteral("%1 %2 from %3").arg(modeLabel(m_mode), QRIgnoreManager::stringFromIgnoreType(bits), m_mask));
        // An entry left with no bits at all is no entry.
        if (m_entry && m_entry->types() == 0 && m_entry->dontTypes() == 0) {
            m_ignores.removeIgnoreWithNick(m_entry->nick());
            m_entry.reset();
        }
    }

private:
    // Changes a copy first, so that old and new bits can be compared and the list is written only
    // on a real difference. Ignoring and NeverIgnoring add the bits to one set and take them out
    // of the other, so one type doesn't stay both ignored and excepted. The caller must make sure
    // m_entry holds a value, since it is dereferenced unchecked.
    void changeBits(int bits)
    {
        QRIgnore changed = *m_entry;
        switch (m_mode) {
        case IgnoreMode::Ignoring:
            changed.addType(bits);
            changed.removeDontType(bits);
            break;
        case IgnoreMode::NotIgnoring:
            changed.removeType(bits);
            changed.removeDontType(bits);
            break;
        case IgnoreMode::NeverIgnoring:
            changed.addDontType(bits);
            changed.removeType(bits);
            break;
        }
        // Saved with the list, so the change outlives the session.
        if (changed.types() != m_entry->types() || changed.dontTypes() != m_entry->dontTypes())
            m_ignores.replaceIgnore(changed);
        m_entry = changed;
    }

    // Removes the entry with "<mask> removed from ignore list"; without one, missing is shown.
    void removeEntry(const QString& missing)
    {
        if (!m_entry) {
            if (!missing.isEmpty())
                show(missing.arg(m_mask));
            return;
        }
        // Removal goes by the nick held in the entry, not by m_key, because an entry found as
        // typed may be stored under a different text.
        m_ignores.removeIgnoreWithNick(m_entry->nick());
        m_entry.reset();
        show(QStringLiteral("%1 removed from ignore list").arg(m_mask));
    }

    void show(const QString& line) { m_parser.displayLine(line, {}, m_frame.context()); }

    QRUserParser& m_parser;
    QRCommand& m_frame;
    QRIgnoreManager& m_ignores;
    const QString m_mask; // as typed, for the lines
    const QString m_key;  // as stored
    const IgnoreMode m_mode;
    // A copy of the stored entry, empty when the mask has none. Changes to it reach the list only
    // through m_ignores.
    std::optional<QRIgnore> m_entry;
};

// The type names: those of -T, else the one of -TYPE. True when at least one is a known name.
bool ignoreTypeNames(const QRCommand& frame, QStringList& names)
{
    // With both switches present -T wins and -TYPE is not read. Unknown names stay in the list,
    // since one known name is enough for the whole statement to go on.
    if (const std::optional<QString> list = frame.switchWithName(QStringLiteral("T")))
        names = splitList(*list);
    else if (const std::optional<QString> single = frame.switchWithName(QStringLiteral("TYPE")))
        names = splitList(*single);
    for (const QString& name : names) {
        if (QRIgnoreManager::ignoreTypeFromString(name) != 0)
            return true;
    }
    return false;
}

// Without a connection the statement is still skipped before the context is reported as invalid.
// Otherwise the whole statement is parsed first, then sorted out: no masks and no type switch
// shows the list, a type switch without a known name warns, valid types without masks show the
// list again, and masks with valid types are edited.
bool cmdIgnore(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("ignore"));
    IRCConnection* connection = QRUserParser::connectionForContext(frame.context());
    if (!connection) {
        if (!parser.skipNormalCommand(frame))
            return false;
        return frame.notValidContext();
    }
    bool result = true;
    // When this returns false the command ends here, with the value it left in result.
    if (!CommandSupport::registeredOrHeld(parser, frame, connection, false, &result))
        return result;
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    const QStringList masks = splitList(rest);
    const bool typesGiven = frame.hasSwitch(QStringLiteral("T")) || frame.hasSwitch(QStringLiteral("TYPE"));
    if (masks.isEmpty() && !typesGiven) {
        CommandListings::showIgnoreList(parser, connection, frame.context());
        return frame.leaveContext();
    }
    QStringList typeNames;
    if (!ignoreTypeNames(frame, typeNames)) {
        frame.warning(QStringLiteral("Ignore type not specified or not valid"));
        return frame.leaveContext();
    }
    if (masks.isEmpty()) {
        CommandListings::showIgnoreList(parser, connection, frame.context());
        return frame.leaveContext();
    }
    // -N is tested before -D, so a statement with both becomes NeverIgnoring.
    const IgnoreMode mode = frame.hasSwitch(QStringLiteral("N"))   ? IgnoreMode::NeverIgnoring
                            : frame.hasSwitch(QStringLiteral("D")) ? IgnoreMode::NotIgnoring
                                                                   : IgnoreMode::Ignoring;
    for (const QString& mask : masks) {
        IgnoreEdit edit(parser, frame, *connection->ignoreManager(), mask, mode);
        for (const QString& name : typeNames)
            edit.apply(name);
    }
    // Posted once after the last mask, however many were edited, and also when no entry ended up
    // different.
    NotificationCenter::defaultCenter()->post(QRIgnoreManager::IgnoresDidChange, connection);
    return frame.leaveContext();
}

// Works without a connection too: the profile ID is then 0, and entries are looked up, added and
// removed under that ID. Each nick is handled and answered separately, in the order given.
bool cmdNotify(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("notify"));
    IRCConnection* connection = QRUserParser::connectionForContext(frame.context());
    const qlonglong profileID = connection ? connection->profileID() : 0;
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    const QStringList nicks = splitList(rest);
    if (nicks.isEmpty()) {
        CommandListings::showNotifyList(parser, connection, frame.context());
        return frame.leaveContext();
    }
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    const bool remove = frame.hasSwitch(QStringLiteral("REMOVE"));
    for (const QString& nick : nicks) {
        // Looked up anew for each nick, so a nick given twice is added the first time and reported
        // as already existing the second time.
        const bool exists = list->notifyWithNickProfileIDIdenticalTo(nick, profileID) != nullptr;
        QString line;
        if (remove && exists) {
            list->removeNotifyWithNickProfileIDIdenticalTo(nick, profileID);
            line = QStringLiteral("%1 removed from notification list");
        } else if (remove) {
            line = QStringLiteral("%1 is not on the notification list");
        } else if (exists) {
            line = QStringLiteral("%1 already exists in the notification list!");
        } else {
            list->addNotifyWithNick(nick, {}, profileID);
            line = QStringLiteral("%1 added to the notification list");
        }
        // The nick is filled in before the save problem is appended, so the %1 of the appended
        // text is left for the problem alone.
        line = line.arg(nick);
        // A change the file did not take is said with the change itself.
        if (remove == exists) {
            const QString problem = list->saveProblem();
            if (!problem.isEmpty())
                line += QStringLiteral(", but not saved (%1): the list keeps it and writes it with its next change").arg(problem);
        }
        parser.displayLine(line, {}, frame.context());
    }
    return frame.leaveContext();
}

} // namespace

void IgnoreNotifyCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdIgnore"), cmdIgnore);
    table.registerHandler(QStringLiteral("cmdNotify"), cmdNotify);
}

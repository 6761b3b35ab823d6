#include "FakeEngineServices.h"

#include "IRCTokens.h"
#include "UnsharedCopy.h"

FakeScriptEvents::FakeScriptEvents()
{
    IRCEngineServices::setScriptEvents(this);
}

FakeScriptEvents::~FakeScriptEvents()
{
    IRCEngineServices::setScriptEvents(nullptr);
}

// A list in triggering overrides triggerAll. With only "JOIN" in it, "JOIN" gives true and "PART"
// false even if triggerAll is set; when it is empty, triggerAll answers for every type. The
// question is logged whatever the answer.
bool FakeScriptEvents::triggers(const QString& type) const
{
    QMutexLocker lock(&m_mutex);
    m_checked.append(type);
    return triggering.isEmpty() ? triggerAll : triggering.contains(type);
}

bool FakeScriptEvents::checkIfTriggeringEventForType(const QString& type) const
{
    return triggers(type);
}

// The event is logged whether or not it halts, and true is returned only for the types in halting.
bool FakeScriptEvents::doEventForType(const QString& type, QRContext* context, const QStringList& params)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({type, false, context, params});
    return halting.contains(type);
}

// Shares the log and the settings with the named events, so checked() does not tell the two kinds
// apart.
bool FakeScriptEvents::checkIfTriggeringRawEventForType(const QString& numeric) const
{
    return triggers(numeric);
}

// The true flag marks the call as a raw one, which paramsOf() relies on to leave it out.
bool FakeScriptEvents::doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({numeric, true, context, params});
    return halting.contains(numeric);
}

// The script is logged but not run, and the answer is true for any text.
bool FakeScriptEvents::parseCommandBuffer(const QString& script, QRContext*, const QStringList&)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.append(script);
    return true;
}

QList<FakeScriptEvents::Call> FakeScriptEvents::calls() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_calls);
}

// Filters the copy that calls() returns. The mutex is not recursive, so locking it here as well
// would deadlock. Named and raw events both match.
QList<FakeScriptEvents::Call> FakeScriptEvents::callsOf(const QString& type) const
{
    QList<Call> found;
    for (const Call& call : calls()) {
        if (call.type == type)
            found.append(call);
    }
    return found;
}

// Unlike callsOf(), this skips raw events, even one whose type is the same text.
QList<QStringList> FakeScriptEvents::paramsOf(const QString& type) const
{
    QList<QStringList> found;
    for (const Call& call : calls()) {
        if (call.type == type && !call.numeric)
            found.append(call.params);
    }
    return found;
}

QStringList FakeScriptEvents::types() const
{
    QStringList list;
    for (const Call& call : calls())
        list.append(call.type);
    return list;
}

QStringList FakeScriptEvents::scripts() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_scripts);
}

QStringList FakeScriptEvents::checked() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_checked);
}

// Empties the logs only; the test's settings for triggering and halting stay.
void FakeScriptEvents::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
    m_scripts.clear();
    m_checked.clear();
}

FakeActions::FakeActions()
{
    IRCEngineServices::setActions(this);
}

FakeActions::~FakeActions()
{
    IRCEngineServices::setActions(nullptr);
}

// The answer is a list holding just the event number, so event 3 gives one action with the value
// 3. With matchNone set the list is empty, but the evaluation is logged all the same.
IRCActions::ActionList FakeActions::evaluateActionsForEvent(int event, IRCConnection* connection, const QString& from,
                                                            const QString& channel, const QString& userhost,
                                                            const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_evaluations.append({event, connection, from, channel, userhost, message});
    return matchNone ? ActionList() : ActionList{QVariant(event)};
}

// The action list is ignored. Whether the message counts as consumed depends only on its display
// type being in consuming.
bool FakeActions::performResponsesForActions(const ActionList&, IRCConnection*, QRContext* channel,
                                             const QString& nick, const QString& source, QRContext* context,
                                             const QString& text, QRMessage::Type display)
{
    QMutexLocker lock(&m_mutex);
    m_performances.append({channel, nick, source, context, text, display});
    return consuming.contains(display);
}

QList<FakeActions::Evaluation> FakeActions::evaluations() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_evaluations);
}

QList<FakeActions::Performance> FakeActions::performances() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_performances);
}

void FakeActions::clear()
{
    QMutexLocker lock(&m_mutex);
    m_evaluations.clear();
    m_performances.clear();
}

FakeUserPictures::FakeUserPictures()
{
    IRCEngineServices::setUserPictures(this);
}

FakeUserPictures::~FakeUserPictures()
{
    IRCEngineServices::setUserPictures(nullptr);
}

// Nicks are stored in lower case, so a picture set for "Bob" is found for "bob", and setting it
// again replaces the first.
void FakeUserPictures::setPicture(const QString& nick, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    m_pictures.insert(nick.toLower(), data);
}

// The search is logged with the nick as given, before the lookup. An unknown nick gives an empty
// array.
QByteArray FakeUserPictures::pictureDataForNick(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    m_searched.append(nick);
    return m_pictures.value(nick.toLower());
}

int FakeUserPictures::searches() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_searched.size());
}

// Counts by exact spelling, unlike the lookup: after searches for "Bob" and "bob", searches() is 2
// and searchesFor("Bob") is 1.
int FakeUserPictures::searchesFor(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    return int(m_searched.count(nick));
}

FakeWaitControllers::FakeWaitControllers()
{
    IRCEngineServices::setWaitControllers(this);
}

FakeWaitControllers::~FakeWaitControllers()
{
    IRCEngineServices::setWaitControllers(nullptr);
}

// This and the methods below add to one list, so a test can check the order between different
// operations.
void FakeWaitControllers::resume(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("resume"), connection});
}

void FakeWaitControllers::checkPendingWait(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("checkPendingWait"), connection});
}

void FakeWaitControllers::checkPendingRedirect(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("checkPendingRedirect"), connection});
}

void FakeWaitControllers::processNextRedirect(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("processNextRedirect"), connection});
}

void FakeWaitControllers::removeAndResetAllPendings(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({QStringLiteral("removeAndResetAllPendings"), connection});
}

QList<FakeWaitControllers::Call> FakeWaitControllers::calls() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_calls);
}

// Goes through calls(), which takes the lock itself, so none may be held here.
QStringList FakeWaitControllers::operations() const
{
    QStringList list;
    for (const Call& call : calls())
        list.append(call.operation);
    return list;
}

FakeProcessTargets::FakeProcessTargets()
{
    IRCEngineServices::setProcessTargets(this);
}

FakeProcessTargets::~FakeProcessTargets()
{
    IRCEngineServices::setProcessTargets(nullptr);
}

// References match without regard to case, and the text is logged under the caller's spelling. An
// unknown reference gives false and logs nothing.
bool FakeProcessTargets::writeStringToProcess(const QString& reference, const QString& text)
{
    if (!processes.contains(reference, Qt::CaseInsensitive))
        return false;
    QMutexLocker lock(&m_mutex);
    m_written.append({reference, text});
    return true;
}

QList<QPair<QString, QString>> FakeProcessTargets::written() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_written);
}

FakeErrorReplies::FakeErrorReplies()
{
    IRCEngineServices::setErrorReplies(this);
}

FakeErrorReplies::~FakeErrorReplies()
{
    IRCEngineServices::setErrorReplies(nullptr);
}

// The tokens are turned into strings during the call, so the record does not depend on the tokens
// object afterwards.
void FakeErrorReplies::catchError(IRCConnection*, const IRCTokens& tokens)
{
    QMutexLocker lock(&m_mutex);
    m_caught.append(tokens.toStringList());
}

// Answers go to a list of their own, so their order relative to the caught errors is not kept.
void FakeErrorReplies::sheetDidEnd(IRCConnection*, int returnCode, const QVariantMap& contextInfo)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append({returnCode, contextInfo});
}

QList<QPair<int, QVariantMap>> FakeErrorReplies::answers() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_answers);
}

QList<QStringList> FakeErrorReplies::caught() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_caught);
}

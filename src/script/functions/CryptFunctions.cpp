// The built-in functions over the message encryption engines.
#include "CryptFunctions.h"
#include "FunctionSupport.h"
#include "QRCryptManager.h"
#include "QRFunctionTable.h"

using FunctionSupport::Scope;

namespace CryptFunctions {

bool fncCrypt(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$crypt"));
    // Too few parameters, an empty text and an unknown engine name all end the same way: nothing
    // is appended and the call still returns true.
    if (params.size() < 4)
        return true;
    const QString& name = params.at(0);
    const QString& text = params.at(1);
    const QString& key = params.at(2);
    if (text.isEmpty())
        return true;
    // A missing or non-numeric fourth parameter counts as 0 and selects decryption; any other
    // integer than 0, negative ones included, selects encryption.
    const bool encrypt = FunctionSupport::intParam(params, 3).value_or(0) != 0;
    const QRCryptManager& manager = QRCryptManager::sharedCryptManager();
    // The key goes into the second argument for encryption and into the third for decryption, with
    // the other left empty, so each engine is built for one direction only and must be used in
    // that one.
    const std::shared_ptr<QRCryptEngine> engine =
        encrypt ? manager.newCryptEngineWithName(name, key, QString()) : manager.newCryptEngineWithName(name, QString(), key);
    if (!engine)
        return true;
    QString output;
    if (encrypt)
        engine->encryptString(text, output);
    else
        engine->decryptString(text, output);
    buffer += output;
    return true;
}

bool fncCryptList(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$cryptlist"));
    FunctionSupport::returnList(frame, QRCryptManager::availableEngines(), buffer);
    return true;
}

void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("CRYPT"), fncCrypt);
    table.registerFunction(QStringLiteral("CRYPTLIST"), fncCryptList);
}

} // namespace CryptFunctions

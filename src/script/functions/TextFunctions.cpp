// The built-in functions over text and codes.
#include "TextFunctions.h"
#include "Base64.h"
#include "FunctionSupport.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "QRFunctionTable.h"
#include "QuorExtension.h"

using FunctionSupport::param;
using FunctionSupport::Scope;

namespace TextFunctions {

namespace {

// Builds the text results of the style, code, Base64, address and list functions, each appended to
// the caller's buffer so that text already there is kept. The single-code handlers all go through
// appendCode, while the others open their own Scope, read their parameters and mostly leave the
// conversion to QuorExtension. $mask first completes each piece with addressOfPiece and then masks
// it. Missing or unusable input adds nothing or a default, and the handlers still return true, so
// a script is not stopped by it.
bool appendCode(QRCommand& frame, const QString& label, char16_t code, QString& buffer)
{
    Scope scope(frame, label);
    buffer += QChar(code);
    return true;
}

// The address a $mask piece stands for: itself when it holds "!", else the known user's
// nick!user@host on the frame's connection, else "<nick>!*@*".
QString addressOfPiece(const QString& piece, IRCConnection* connection)
{
    // A piece with "!" is taken as a full address, so no user is looked up for it.
    if (piece.contains(u'!'))
        return piece;
    // Without a connection, or with a nick it does not know, the piece falls through to the
    // wildcard form: "bob" becomes "bob!*@*".
    if (connection) {
        if (std::optional<IRCUser> user = connection->userWithNick(piece))
            return user->nickuserhost();
    }
    return piece + QStringLiteral("!*@*");
}

} // namespace

bool fncB(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$b"), 0x02, buffer);
}

bool fncO(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$o"), 0x0F, buffer);
}

bool fncR(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$r"), 0x16, buffer);
}

bool fncU(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$u"), 0x1F, buffer);
}

bool fncCR(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$cr"), 0x0D, buffer);
}

bool fncLF(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    return appendCode(frame, QStringLiteral("$lf"), 0x0A, buffer);
}

// Foreground 4 and background 1 append the character 0x03 and then "4,1"; with the foreground
// alone the comma is left out too. The values are copied as text, with no check that they are
// numbers.
bool fncK(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$k"));
    const QString foreground = param(params, 0);
    const QString background = param(params, 1);
    if (!foreground.isEmpty())
        buffer += QChar(0x03) + foreground;
    if (!background.isEmpty())
        buffer += u',' + background;
    return true;
}

bool fncAscii(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$ascii"));
    const QString text = param(params, 0);
    // The number is the first UTF-16 code unit, not limited to ASCII: "A" gives 65 and "€" gives
    // 8364. A character outside the basic plane gives only its high surrogate. The test for empty
    // text must stay, since at(0) needs a character.
    if (!text.isEmpty())
        buffer += QString::number(text.at(0).unicode());
    return true;
}

bool fncChar(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$char"));
    // Only the low eight bits count: 321 gives 65, "A", and -1 gives 255. A missing code counts as
    // 0, and so does 256 after the mask; both add nothing.
    const int code = FunctionSupport::intParam(params, 0).value_or(0) & 0xFF;
    // Codes 128 to 255 are read as ISO Latin-1, so every byte has one character.
    if (code != 0)
        buffer += QChar(char16_t(code));
    return true;
}

bool fncAtoi(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$atoi"));
    // The outcome of intValue is not looked at, so value starts at 0 to give "0" whenever no
    // number is written to it.
    int value = 0;
    QuorExtension::intValue(param(params, 0), &value);
    buffer += QString::number(value);
    return true;
}

bool fncAsciiToBase64(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$asciitobase64"));
    const QString text = param(params, 0);
    // The text is encoded from its UTF-8 bytes, so characters beyond ASCII are kept: "é" goes in
    // as the two bytes C3 A9. Base64 output is plain ASCII, which fromLatin1 turns into text
    // without loss.
    if (!text.isEmpty())
        buffer += QString::fromLatin1(QuorExtension::encodeBase64(text.toUtf8()));
    return true;
}

bool fncBase64ToAscii(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$base64toascii"));
    // Text that cannot be decoded adds nothing and raises no warning. Decoded bytes become text
    // under the frame's own encoding, so the same input can read differently in frames with
    // different encodings.
    const std::optional<QByteArray> bytes = QuorExtension::decodeBase64(param(params, 0).toUtf8());
    if (bytes)
        QuorExtension::appendData(buffer, *bytes, frame.textEncoding());
    return true;
}

// This and the two handlers after it pass the whole first parameter on and append whatever part
// comes back, without checking the address themselves.
bool fncHostPart(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$hostpart"));
    buffer += QuorExtension::hostPart(param(params, 0));
    return true;
}

bool fncNickPart(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$nickpart"));
    buffer += QuorExtension::nickPart(param(params, 0));
    return true;
}

bool fncUserPart(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$userpart"));
    buffer += QuorExtension::userPart(param(params, 0));
    return true;
}

// Splits the first parameter into pieces, completes each to an address, masks it with the type
// from the second parameter and joins the results with commas.
bool fncMask(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$mask"));
    // Must come before params.at(0), which needs at least one parameter.
    if (params.isEmpty())
        return true;
    // Blanks and commas both separate, so "bob amy" and "bob,amy" name the same two pieces; the
    // result has commas either way.
    const QStringList pieces =
        QuorExtension::componentsSeparatedBySet(params.at(0), QStringLiteral(" ,"), true);
    // A missing or unreadable type is taken as mask type 0.
    const int type = FunctionSupport::intParam(params, 1).value_or(0);
    // Looked up once for all pieces; it may be null, which addressOfPiece allows for.
    IRCConnection* connection = FunctionSupport::connectionOfFrame(frame);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            buffer += u',';
        buffer += QuorExtension::addressUsingMask(addressOfPiece(pieces.at(i), connection), type);
    }
    return true;
}

// The frame goes along with the parameters because a list result need not end in buffer: the frame
// may be collecting it in its local store or in a parameter list.
bool fncArray(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$array"));
    FunctionSupport::returnList(frame, params, buffer);
    return true;
}

// Reads the return value held by the frame it is called with; one that was never set is a null
// string and adds nothing.
bool fncResult(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$result"));
    buffer += frame.returnBuffer();
    return true;
}

// The names entered here are upper case and without "$", while the Scope labels show the spelling
// used in warnings. A new handler needs its line here before scripts can reach it.
void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("B"), fncB);
    table.registerFunction(QStringLiteral("O"), fncO);
    table.registerFunction(QStringLiteral("R"), fncR);
    table.registerFunction(QStringLiteral("U"), fncU);
    table.registerFunction(QStringLiteral("CR"), fncCR);
    table.registerFunction(QStringLiteral("LF"), fncLF);
    table.registerFunction(QStringLiteral("K"), fncK);
    table.registerFunction(QStringLiteral("ASCII"), fncAscii);
    table.registerFunction(QStringLiteral("CHAR"), fncChar);
    table.registerFunction(QStringLiteral("ATOI"), fncAtoi);
    table.registerFunction(QStringLiteral("ASCIITOBASE64"), fncAsciiToBase64);
    table.registerFunction(QStringLiteral("BASE64TOASCII"), fncBase64ToAscii);
    table.registerFunction(QStringLiteral("HOSTPART"), fncHostPart);
    table.registerFunction(QStringLiteral("NICKPART"), fncNickPart);
    table.registerFunction(QStringLiteral("USERPART"), fncUserPart);
    table.registerFunction(QStringLiteral("MASK"), fncMask);
    table.registerFunction(QStringLiteral("ARRAY"), fncArray);
    table.registerFunction(QStringLiteral("RESULT"), fncResult);
}

} // namespace TextFunctions

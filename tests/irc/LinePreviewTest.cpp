// The glance at a raw received line that tells the sender and the target of a member's line before
// it is handled: written out for the lines of a burst, and nothing for anything else, hostile or
// cut short. Each line is read from a block of exactly its size, so a read past its end shows in
// the sanitizers of the test build.
#include "IRCLinePreview.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

// "nick target", or "-" for nothing.
std::string previewOf(const std::string& line)
{
    const std::unique_ptr<char[]> block(new char[line.size() ? line.size() : 1]);
    std::memcpy(block.get(), line.data(), line.size());
    const std::optional<IRCLinePreview> preview = IRCLinePreview::of(QByteArrayView(block.get(), qsizetype(line.size())));
    if (!preview)
        return "-";
    return preview->nick.toByteArray().toStdString() + ' ' + preview->target.toByteArray().toStdString();
}

TEST(LinePreview, ReadsTheSenderAndTargetOfAMembersLineAndNothingElse)
{
    const std::string nick64(64, 'n');
    const std::string target200 = '#' + std::string(199, 'c');
    const struct {
        std::string line;
        std::string expected;
    } cases[] = {
        // The lines of a burst.
        {":alice!a@host PRIVMSG #chan :hello", "alice #chan"},
        {":alice!a@host PRIVMSG #chan :\x01" "ACTION waves\x01", "alice #chan"},
        {":Bob!b@h NOTICE #Chan :hi", "Bob #Chan"},
        {":[x]`^{}|!u@h PART #chan :bye", "[x]`^{}|" " #chan"},
        {":c!u@h PART #chan", "c #chan"},
        {":d!u@h JOIN :#chan", "d #chan"},
        {":d!u@h JOIN #chan account :Real Name", "d #chan"},
        {":d!u@h JOIN #a,#b", "d #a"},
        {"@time=2024-01-01T00:00:00.000Z;account=x :e!u@h PRIVMSG #chan :tagged", "e #chan"},
        {"@a=b   :e!u@h   PRIVMSG   #chan   :spaced", "e #chan"},
        {":f PRIVMSG #chan :no address", "f #chan"},
        {":g@host PRIVMSG #chan :no user", "g #chan"},
        {":h!u@h PRIVMSG me :a query", "h me"},
        {":irc.example.net NOTICE * :server notice", "irc.example.net *"},
        {":" + nick64 + "!u@h PRIVMSG #c :x", nick64 + " #c"},
        {":n!u@h PRIVMSG " + target200 + " :x", "n " + target200},
        // Other commands, and lines without a sender.
        {":n!u@h NICK :m", "-"},
        {":n!u@h QUIT :gone", "-"},
        {":n!u@h MODE #chan +o m", "-"},
        {":n!u@h KICK #chan m", "-"},
        {":irc.example.net 353 me = #chan :a b c", "-"},
        {"PING :irc.example.net", "-"},
        {"PRIVMSG #chan :no prefix", "-"},
        {":n!u@h privmsg #chan :lower case", "-"},
        {":n!u@h PRIVMSGX #chan :x", "-"},
        // Cut short, empty, or beyond the lengths read.
        {"", "-"},
        {":", "-"},
        {"@", "-"},
        {"@a=b", "-"},
        {"@a=b ", "-"},
        {": PRIVMSG #chan :empty nick", "-"},
        {":!u@h PRIVMSG #chan :empty nick", "-"},
        {":n", "-"},
        {":n!u@h", "-"},
        {":n!u@h ", "-"},
        {":n!u@h PRIVMS", "-"},
        {":n!u@h PRIVMSG", "-"},
        {":n!u@h PRIVMSG ", "-"},
        {":n!u@h PRIVMSG :", "-"},
        {":n!u@h PRIVMSG ,#chan", "-"},
        {":n!u@h PRIVMSG #", "n #"},
        {":" + nick64 + "n!u@h PRIVMSG #c :x", "-"},
        {":n!u@h PRIVMSG " + target200 + "c :x", "-"},
        // Bytes a nick or a channel is not read with.
        {":\xc3\xa9mile!u@h PRIVMSG #chan :x", "-"},
        {":n\x01!u@h PRIVMSG #chan :x", "-"},
        {std::string(":n\0m!u@h PRIVMSG #chan :x", 25), "-"},
        {":n\x7f!u@h PRIVMSG #chan :x", "-"},
        {":n!u@h PRIVMSG #caf\xc3\xa9 :x", "-"},
        {":n!u@h PRIVMSG #c\x02hat :x", "-"},
        {std::string(":n!u@h PRIVMSG #c\0 :x", 21), "-"},
        {":n!u@h PRIVMSG #chan\r\n:m!u@h PRIVMSG #x :y", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewOf(c.line), c.expected) << c.line;
}

// Only the bytes given are read: a line that goes on past them reads as it is cut.
TEST(LinePreview, StopsAtTheEndOfTheBytesGiven)
{
    const std::string whole = ":alice!a@h PRIVMSG #channel :text";
    const struct {
        std::size_t length;
        std::string expected;
    } cases[] = {
        {whole.size(), "alice #channel"},
        {whole.find(" :text"), "alice #channel"},
        {whole.find("nnel"), "alice #cha"},
        {whole.find(" #"), "-"},
        {whole.find("MSG"), "-"},
        {whole.find("!"), "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewOf(whole.substr(0, c.length)), c.expected) << c.length;
}

} // namespace

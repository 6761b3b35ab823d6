// Formatting one posted line into styled text for the message view: about 200 characters with
// colours (with and without background), bold, underline, reverse and plain, a nick prefix and a
// time stamp, as the display road hands them to the formatter, emoticons on (the shipped set, from
// the tree in QUOR_TREE_DIR when set); and a burst of short lines from 2,000 senders, as the load
// table's plain burst sends them, plain and with the kinds of line mixed as it mixes them, and the
// churn burst's lines from 20,000 senders. One core, no layout.
#include "BenchMain.h"
#include "BenchStyledLine.h"
#include "QREmoticons.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <utility>

namespace {

void BM_FormatStyledLine(benchmark::State& state)
{
    QRMessageFormatter formatter;
    QREmoticons emoticons;
    if (emoticons.setDefaultEmoticons(QStringLiteral("iChat")))
        formatter.setEmoticons(&emoticons);
    state.counters["emoticons"] = emoticons.isEmpty() ? 0 : 1;
    const QString text = benchStyledLine();
    qint64 date = 1700000000;
    for (auto _ : state) {
        const AttributedText::Attributes attributes{{TextAttributes::ForegroundColor, QColor(Qt::black)},
                                                    {QRNickName, QStringLiteral("someone")},
                                                    {QRDate, ++date}};
        AttributedText line = formatter.attributedStringForMessage(text, attributes, 75, true);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_FormatStyledLine);

// Formats one line an iteration from senders numbered "user0".."user<senders - 1>", picked at
// random; kindOf(line number, sender's number, sender's nick) gives the line's text and attributes,
// to which the sender's nick and a date that changes every 50,000 lines are added (or, with
// marksApart, handed beside them, as the display road hands its usual lines, each line then kept
// as the last one and the one it replaces handed back to be built in, as the road does).
template <class KindOf>
void formatBurst(benchmark::State& state, int senders, KindOf kindOf, bool marksApart = false)
{
    QRMessageFormatter formatter;
    std::vector<QString> nicks;
    for (int i = 0; i < senders; ++i)
        nicks.push_back(QStringLiteral("user%1").arg(i));
    quint32 seed = 1;
    qint64 lines = 0;
    AttributedText last;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        const int who = int((seed >> 8) % quint32(senders));
        const qint64 number = lines++;
        auto [text, attributes] = kindOf(number, who, nicks[std::size_t(who)]);
        if (marksApart) {
            AttributedText line = formatter.attributedStringForMessage(
                text, attributes, &nicks[std::size_t(who)], qint64(1700000000) + number / 50000, 75, true);
            benchmark::DoNotOptimize(line);
            formatter.recycle(std::exchange(last, std::move(line)));
            continue;
        }
        attributes.insert(QRNickName, nicks[std::size_t(who)]);
        attributes.insert(QRDate, qint64(1700000000) + number / 50000);
        AttributedText line = formatter.attributedStringForMessage(text, attributes, 75, true);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}

const QString& burstText(int kind)
{
    static const QString texts[] = {QStringLiteral("hello there, this is line number 12345 of the burst"),
                                    QStringLiteral("\x03" "04,01colour\x03 and \x02" "bold\x02 text number 12345 with a link http://example.org/1"),
                                    QStringLiteral("waves at line 12345")};
    return texts[kind];
}

// A burst of short channel lines as the load table sends them: 2,000 senders in turn, one in 50
// with a status image, one line in ten coloured, many lines to a second.
void BM_FormatBurstLines(benchmark::State& state)
{
    formatBurst(state, 2000, [](qint64 line, int who, QString&) {
        AttributedText::Attributes attributes{{TextAttributes::ForegroundColor, QColor(Qt::black)}};
        if (who % 50 == 0)
            attributes.insert(QRStatusImage, QStringLiteral("OpStatusSmall"));
        return std::pair{burstText(line % 10 == 3 ? 1 : 0), attributes};
    });
}
BENCHMARK(BM_FormatBurstLines);

// The same burst as the load table mixes it: one line in ten an action (its own colour, a
// highlight key and no colon), one in ten coloured, the senders with a status image one in 50, so
// that line after line the kind of line changes.
struct MixedBurst {
    const AttributedText::Attributes plain{{TextAttributes::ForegroundColor, QColor(Qt::black)}};
    const AttributedText::Attributes action{{TextAttributes::ForegroundColor, QColor(Qt::darkMagenta)},
                                            {QRHighlightCTCPAction, QStringLiteral("1")},
                                            {QRNoColon, QStringLiteral("1")}};
    const AttributedText::Attributes op = [this] {
        AttributedText::Attributes status = plain;
        status.insert(QRStatusImage, QStringLiteral("OpStatusSmall"));
        return status;
    }();

    std::pair<QString, AttributedText::Attributes> line(qint64 line, int who) const
    {
        const int kind = int(line % 10);
        return {burstText(kind == 7 ? 2 : kind == 3 ? 1 : 0), kind == 7 ? action : who % 50 == 0 ? op : plain};
    }
};

void BM_FormatMixedBurstLines(benchmark::State& state)
{
    const MixedBurst burst;
    formatBurst(state, 2000, [&](qint64 line, int who, QString&) { return burst.line(line, who); });
}
BENCHMARK(BM_FormatMixedBurstLines);

// The same mixed burst with each kind's style shared from line to line and the nick and date
// handed beside it, as the display road formats its usual lines.
void BM_FormatMixedBurstLinesMarksApart(benchmark::State& state)
{
    const MixedBurst burst;
    formatBurst(
        state, 2000, [&](qint64 line, int who, QString&) { return burst.line(line, who); }, true);
}
BENCHMARK(BM_FormatMixedBurstLinesMarksApart);

// The churn burst's lines: senders among 20,000 members, one line in ten from a nick not seen
// before (a join or a nick change), so most nicks are measured for the nick column the first time.
void BM_FormatChurnLines(benchmark::State& state)
{
    const QString text = QStringLiteral("plain message number 12345 from someone saying something of ordinary length");
    int fresh = 0;
    formatBurst(state, 20000, [&](qint64 line, int, QString& nick) {
        if (line % 10 == 0)
            nick = QStringLiteral("renamed%1").arg(++fresh);
        return std::pair{text, AttributedText::Attributes{{TextAttributes::ForegroundColor, QColor(Qt::black)}}};
    });
}
BENCHMARK(BM_FormatChurnLines);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}

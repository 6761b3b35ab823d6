#pragma once
// The items of the action editor's pop-ups, in menu order: each a title and the code it stands
// for (an event, a condition or response kind, an operator, a highlight style). The ban-mask and
// attention items are stored by their index, so their order is the stored meaning. Main thread
// only (the titles are translated when asked for).

#include <QList>
#include <QString>
#include <QStringList>

struct QRActionMenuItem {
    QString title;
    int tag = 0;
};

namespace QRActionMenuItems {

// Events 10 to 22.
QList<QRActionMenuItem> events();
// Condition kinds 1000 to 1004.
QList<QRActionMenuItem> conditionKinds();
// Response kinds 1100 to 1116.
QList<QRActionMenuItem> responseKinds();
// The operators of sender and message conditions.
QList<QRActionMenuItem> textOperators();
// The operators of channel conditions: a channel name list is either matched or not.
QList<QRActionMenuItem> channelOperators();
// Highlight styles: plain (5100), bold, underlined.
QList<QRActionMenuItem> highlightStyles();
// The ban masks by index: index i is the mask kind i of the address conversion (0 keeps the
// whole address), each shown as the mask it makes of an example address.
QStringList banMasks();
// The attention requests by index: once, until Quor is in front, until noticed.
QStringList attentionTypes();
// The titles of the any/all pop-up.
QString allTitle();
QString anyTitle();
QString allConnectionsTitle();
QString defaultVoiceTitle();

} // namespace QRActionMenuItems

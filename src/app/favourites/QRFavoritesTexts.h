#pragma once
// The words the favourites drawer shows: the kinds of an ignore entry ("MSGS,[NOTICES]"), and
// the title and the count line of each of the five lists in its selector. Looked up in the
// translations by their English text. Any thread.

#include <QString>

namespace QRFavoritesTexts {

// The kinds ignored (plain) and excepted (in square brackets), in the fixed order of their bits;
// a kind both ignored and excepted is left out; every kind at once reads "ALL" or "[ALL]".
QString ignoreTypesText(int types, int dontTypes);

// Selector rows: 0 favourite channels, 1 connections, 2 notify list, 3 ignores, 4 actions.
QString selectorTitle(int row);
QString channelsSubtitle(int favourites, int joined);
QString connectionsSubtitle(int profiles, int active);
QString notifiesSubtitle(int entries, int online);
// hasConnection false: the current context belongs to no IRC connection (an empty line).
QString ignoresSubtitle(bool hasConnection, int ignores);
QString actionsSubtitle(int actions);

} // namespace QRFavoritesTexts

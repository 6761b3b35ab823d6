#pragma once
// The preference keys that map to one plain field each, as tables: every row names the key in
// the store, its built-in default and the accessors of QuorPreferences. The model declares its
// accessors, registers the defaults, reads and writes the store from these rows, so a key cannot
// be read under one name and written under another.
//
// Keys with a form of their own (fonts, colour tables, profile and channel lists, the identity
// texts read straight from the store) are handled by hand in QuorPreferences.

// Stored as boolean numbers. (key, default, getter, setter)
#define QUOR_BOOL_PREFERENCES(X) \
    X("HideChanList", false, hideChanList, setHideChanList) \
    X("HideToolbar", false, hideToolbar, setHideToolbar) \
    X("MinimizeMainWindow", false, minimizeMainWindow, setMinimizeMainWindow) \
    X("ShowFavorites", true, showFavorites, setShowFavorites) \
    X("OpenChannelsBar", false, openChannelsBar, setOpenChannelsBar) \
    X("BounceDockIconOnPrivmsg", true, bounceDockOnPrivmsg, setBounceDockOnPrivmsg) \
    X("FilterColors", false, filterColors, setFilterColors) \
    X("FilterBold", false, filterBold, setFilterBold) \
    X("FilterItalic", false, filterItalic, setFilterItalic) \
    X("FilterReverse", false, filterReverse, setFilterReverse) \
    X("FilterUnderline", false, filterUnderline, setFilterUnderline) \
    X("UseServerMessagePrefix", true, useServerMessagePrefix, setUseServerMessagePrefix) \
    X("UseTimeStamp", true, useTimeStamp, setUseTimeStamp) \
    X("UseEmoticons", true, emoticonsAreEnabled, setEnableEmoticons) \
    X("ShowMOTD", true, showMOTD, setShowMOTD) \
    X("ShowPing", true, showPing, setShowPing) \
    X("ShowUserAddress", true, showUserAddress, setShowUserAddress) \
    X("AutoJoinInvite", false, autoJoinInvite, setAutoJoinInvite) \
    X("AutoOpenQueryWindow", false, autoOpenQueryWindow, setAutoOpenQueryWindow) \
    X("AutoRejoinOnKick", false, autoRejoinOnKick, setAutoRejoinOnKick) \
    X("Reconnect", true, reconnectOnDisconnect, setReconnectOnDisconnect) \
    X("ShowPrivateMsgsInConsole", false, privateMsgsInConsole, setPrivateMsgsInConsole) \
    X("ShowNoticeMsgsInConsole", true, noticeMsgsInConsole, setNoticeMsgsInConsole) \
    X("ShowUNoticeMsgsInConsole", true, unoticeMsgsInConsole, setUNoticeMsgsInConsole) \
    X("ShowCTCPMsgsInConsole", false, ctcpMsgsInConsole, setCTCPMsgsInConsole) \
    X("ShowDCCMsgsInConsole", false, dccMsgsInConsole, setDCCMsgsInConsole) \
    X("ShowWallopMsgsInConsole", true, wallopMsgsInConsole, setWallopMsgsInConsole) \
    X("ShowServerMsgsInConsole", true, serverMsgsInConsole, setServerMsgsInConsole) \
    X("ShowNotifyMsgsInConsole", false, notifyMsgsInConsole, setNotifyMsgsInConsole) \
    X("ShowJoinMessage", true, showJoinMessage, setShowJoinMessage) \
    X("ShowKickMessage", true, showKickMessage, setShowKickMessage) \
    X("ShowLeaveMessage", true, showLeaveMessage, setShowLeaveMessage) \
    X("ShowModeMessage", true, showModeMessage, setShowModeMessage) \
    X("ShowNickMessage", true, showNickMessage, setShowNickMessage) \
    X("ShowNotifyMessage", true, showNotifyMessage, setShowNotifyMessage) \
    X("ShowQuitMessage", true, showQuitMessage, setShowQuitMessage) \
    X("FloodProtection", true, floodProtection, setFloodProtection) \
    X("FloodWarning", true, floodWarning, setFloodWarning) \
    X("IgnoreCTCPRequests", false, ignoreCTCPRequests, setIgnoreCTCPRequests) \
    X("IgnoreCTCPSound", false, ignoreCTCPSound, setIgnoreCTCPSound) \
    X("IgnoreDCCRequests", false, ignoreDCCRequests, setIgnoreDCCRequests) \
    X("AutoAcceptDCCChat", false, autoAcceptDCCChat, setAutoAcceptDCCChat) \
    X("AutoAcceptDCCRecv", false, autoAcceptDCCRecv, setAutoAcceptDCCRecv) \
    X("AutoAcceptDCCAudioChat", false, autoAcceptDCCAudioChat, setAutoAcceptDCCAudioChat) \
    X("OpenDCCVisor", false, openDCCVisor, setOpenDCCVisor) \
    /* Received files are never opened unless the user asks for it. */ \
    X("DCCOpenReceivedFile", false, dccOpenReceivedFile, setDCCOpenReceivedFile) \
    X("DCCAutoConfLocalAddress", true, dccAutoConfLocalAddress, setDCCAutoConfLocalAddress) \
    X("DCCFileTypesEnabled", true, dccFileTypesEnabled, setDCCFileTypesEnabled) \
    X("EnableLogs", false, enableLogs, setEnableLogs) \
    X("DailyLog", false, dailyLog, setDailyLog) \
    X("AppendLog", true, appendLog, setAppendLog) \
    X("ChannelLog", true, channelLog, setChannelLog) \
    X("QueryLog", true, queryLog, setQueryLog) \
    X("ConnectionLog", false, connectionLog, setConnectionLog) \
    X("DCCChatLog", false, dccChatLog, setDCCChatLog) \
    X("EnableSounds", true, enableSounds, setEnableSounds) \
    X("AntiSpamOnPrivmsg", false, antiSpamOnPrivmsg, setAntiSpamOnPrivmsg) \
    X("AntiSpamOnNotice", false, antiSpamOnNotice, setAntiSpamOnNotice) \
    X("SilentAntiSpam", false, silentAntiSpam, setSilentAntiSpam) \
    X("EnableIdent", false, enableIdent, setEnableIdent) \
    X("OpenAudioChatGUI", true, openAudioChatGUI, setOpenAudioChatGUI) \
    X("EnableLagMeter", true, lagMeterEnabled, setEnableLagMeter) \
    X("WhoRequestOnJoin", true, whoRequestOnJoin, setWhoRequestOnJoin)

// Signed integers. Most are stored as integer numbers; "IndentWidth" is stored as a "%d" text.
// "IndentWidth" is the least width of the nick column in pixels: the column is as wide as the
// channel font needs for a nick of the usual length, or this where it is wider (0, the default:
// as the font needs; QuorPreferences::nickColumnWidth()).
// (key, stored as text, default, getter, setter)
#define QUOR_INT_PREFERENCES(X) \
    X("FloodRate", false, 3, floodRate, setFloodRate) \
    X("FloodAfter", false, 15, floodAfter, setFloodAfter) \
    X("DCCMinPortNumber", false, 1024, dccMinPortNumber, setDCCMinPortNumber) \
    X("DCCMaxPortNumber", false, 65535, dccMaxPortNumber, setDCCMaxPortNumber) \
    X("DCCBufferSize", false, 4096, dccBufferSize, setDCCBufferSize) \
    X("DCCAutoReceiveOperation", false, 0, dccAutoReceiveOperation, setDCCAutoReceiveOperation) \
    X("DCCManuallyReceiveOperation", false, 2, dccManuallyReceiveOperation, setDCCManuallyReceiveOperation) \
    X("ChannelViewLines", false, 5000, channelViewLines, setChannelViewLines) \
    X("HistoryLines", false, 10, historyLines, setHistoryLines) \
    X("LagMeterTimeout", false, 10, lagMeterTimeout, setLagMeterTimeout) \
    X("IndentWidth", true, 0, indentWidth, setIndentWidth)

// Unsigned integers, stored as integer numbers. (key, default, getter, setter)
#define QUOR_UINT_PREFERENCES(X) \
    X("GlobalTextEncoding", 4u, textEncoding, setTextEncoding) \
    X("DCCAcceptTimeout", 180u, dccAcceptTimeout, setDCCAcceptTimeout)

// Reals, stored as decimal texts written with "%f". (key, default text, getter, setter)
#define QUOR_FLOAT_PREFERENCES(X) \
    X("DataQueueTimeout", "0.500", dataQueueTimeout, setDataQueueTimeout) \
    X("WindowTransparency", "1.0", windowTransparency, setWindowTransparency) \
    X("SoundVolume", "1.0", soundVolume, setSoundVolume)

// Texts kept in a field. (key, default, getter, setter)
// The two folders are kept as the user wrote them ("~/Documents/"); code that opens files in them
// expands the tilde with Paths::expandTilde().
// The two service addresses have no host of their own: no request is made while they are empty.
#define QUOR_STRING_PREFERENCES(X) \
    X("ServerMessagePrefix", QStringLiteral("***"), serverMessagePrefix, setServerMessagePrefix) \
    X("TimeFormat", QStringLiteral("%H:%M"), timeFormat, setTimeFormat) \
    X("EmoticonsFileName", QStringLiteral("iChat"), emoticonsFileName, setEmoticonsFileName) \
    X("DCCRecvFilePath", QStringLiteral("~/Documents"), dccRecvFilePath, setDCCRecvFilePath) \
    X("DCCLocalAddress", QStringLiteral("0.0.0.0"), dccLocalAddress, setDCCLocalAddress) \
    X("LogsPath", QStringLiteral("~/Documents/"), logsPath, setLogsPath) \
    X("IdentUser", QuorPreferences::loginName(), identUser, setIdentUser) \
    X("ExternalAddressBaseURL", QString(), externalAddressBaseURL, setExternalAddressBaseURL) \
    X("UpdateCheckBaseURL", QString(), updateCheckBaseURL, setUpdateCheckBaseURL)

// Messages sent to servers, stored as ISO Latin-1 data. (key, getter, setter)
#define QUOR_MESSAGE_PREFERENCES(X) \
    X("DefaultQuitMessage", defaultQuitMessage, setDefaultQuitMessage) \
    X("DefaultAwayMessage", defaultAwayMessage, setDefaultAwayMessage) \
    X("DefaultLeaveMessage", defaultLeaveMessage, setDefaultLeaveMessage)

// Sort state of the tables, dictionaries with "AscendingOrder" and "OrderedColumn".
// (key, default ordered column, getter, setter)
#define QUOR_TABLE_SETTINGS_PREFERENCES(X) \
    X("FavoritesChannelsSettings", "ChannelName", favoriteChannelsSettings, setFavoriteChannelsSettings) \
    X("FavoritesConnectionsSettings", "ConnectionName", favoriteConnectionsSettings, setFavoriteConnectionsSettings) \
    X("NotifiesTableSettings", "NickName", notifiesTableSettings, setNotifiesTableSettings) \
    X("IgnoresTableSettings", "NickName", ignoresTableSettings, setIgnoresTableSettings) \
    X("ActionsTableSettings", "Mask", actionsTableSettings, setActionsTableSettings) \
    X("UsersTableSettings", "Users", usersTableSettings, setUsersTableSettings)

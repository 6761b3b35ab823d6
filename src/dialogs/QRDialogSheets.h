#pragma once
// Every sheet the app layer opens through QRSheetServices: the connection sheets, the one-line
// question (QuorInputFieldSheet), the away sheet (QuorAwaySheet) and the channel modes sheet
// (QuorChanAttributesSheet), the channel list window (QRChannelsListController), the DCC chat sheet
// (QuorDCCChatSheet) and the DCC send panel (QuorDCCSendPanel). Registered at start-up.
// Main thread only.

#include "QRConnectionSheets.h"

class QRDialogSheets : public QRConnectionSheets {
public:
    QDialog* askText(QWidget* parent, const QString& title, const QString& text, QObject* receiver,
                     std::function<void(const QString& text)> answered) override;
    std::optional<QString> runTextQuestion(QWidget* parent, const QString& title, const QString& text) override;
    void channelAttributes(QWidget* parent, IRCChannel* channel, int tab) override;
    void channelList(QWidget* parent, std::function<void(const QString& channel)> addToFavourites) override;
    QDialog* askAway(QWidget* parent, QObject* receiver, std::function<void(const AwayAnswer&)> accepted) override;
    QDialog* askDCCChat(QWidget* parent, const QString& nick, int connectionID, QObject* receiver,
                        std::function<void(const DCCChatAnswer&)> accepted) override;
    QDialog* askDCCSend(QWidget* parent, const QString& nick, const QString& directory, int connectionID,
                        QObject* receiver, std::function<void(const DCCSendAnswer&)> accepted,
                        const DCCSendPreset& preset) override;
    QDialog* askFile(QWidget* parent, bool save, const QString& title, const QString& directory, QObject* receiver,
                     std::function<void(const QString& path)> chosen, const QString& nameFilter = {}) override;
};

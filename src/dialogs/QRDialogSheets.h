#pragma once
// Every sheet the app layer opens through QRSheetServices: the connection sheets, the one-line
// question (QuorInputFieldSheet), the away sheet (QuorAwaySheet) and the channel modes sheet
// (QuorChanAttributesSheet) and the channel list window (QRChannelsListController). Registered at start-up.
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
};

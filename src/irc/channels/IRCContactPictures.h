#pragma once
// The pictures of channel members, taken from the user's contacts folder. The application
// registers one at start-up (IRCEngineServices::setUserPictures); without it members have none.

#include "ContactStore.h"
#include "IRCEngineServices.h"

class IRCContactPictures : public IRCUserPictures {
public:
    explicit IRCContactPictures(const QString& folder = QString()) : m_store(folder) {}
    QByteArray pictureDataForNick(const QString& nick) const override { return m_store.pictureDataForNick(nick); }

private:
    // The store keeps its parsed folder up to date as it is asked; it guards itself.
    mutable ContactStore m_store;
};

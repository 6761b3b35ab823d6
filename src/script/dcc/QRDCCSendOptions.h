#pragma once
// What a DCC send is set up with, as the send panel answers and DCC.SEND presets it: the file, the
// nick, the connection (its context id, 0: the current one), the block size (0: the panel's own)
// and the switches.
#include <QString>

struct QRDCCSendOptions {
    QString file;
    QString nick;
    int connectionID = 0;
    int bufferSize = 0;
    bool turbo = false;
    bool useSSL = false;
};

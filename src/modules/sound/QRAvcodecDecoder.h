#pragma once
// The voice chat's decoders of the codecs nothing here encodes, over FFmpeg's libavcodec: MACE
// 3:1 and 6:1 ('MAC3', 'MAC6': 2 and 1 bytes per channel give 6 samples), Qualcomm PureVoice
// ('Qclp': packets of 35 bytes, a rate byte and a full-rate frame, give 160 samples, mono only)
// and QDesign Music 2 ('QDM2': its packets and their length come with the codec settings, which
// the peer must send). One decoder belongs to one thread at a time (the chat's receive thread).
#include "QRAudioCodec.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace QRAvcodecDecoder {
// A decoder for a stream in format with the codec settings the peer sent; null with *error
// saying why none can be made (a codec libavcodec lacks, settings it refuses, a stereo PureVoice
// stream).
std::unique_ptr<QRAudioDecoder> make(const QRAudioCodec::Format& format, const QByteArray& settings, QString* error);
} // namespace QRAvcodecDecoder

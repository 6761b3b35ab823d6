#pragma once
// The voice chat's audio devices over Qt Multimedia: the microphone (a QAudioSource on a thread
// of its own, encoding chunks of a third of a second in the chat's codec) and the output (a
// QAudioSink on a thread of its own, pulling 44,100 Hz 16-bit stereo from the chat). Buffers are
// made by start(); the capture and render paths allocate nothing. Each device's thread is joined
// by stop(). The decoders of the codecs nothing here encodes are libavcodec's (QRAvcodecDecoder).
#include "QRAudioDevices.h"

class QRAudioDeviceSet final : public QRAudioDevices {
public:
    std::unique_ptr<QRSoundCapture> makeCapture() override;
    std::unique_ptr<QRSoundOutput> makeOutput() override;
    QList<QRAudioInput> inputs() override;
    std::unique_ptr<QRAudioDecoder> makeDecoder(const QRAudioCodec::Format& format, const QByteArray& settings,
                                                QString* error) override;
};

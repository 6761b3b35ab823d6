#pragma once
// What the engine asks of the application delegate. The application layer implements it and
// registers its instance once at start-up (QRObject::setSharedQuorInstance); tests register a fake.
// Members are added here as the engine comes to need them.

class QRUserParser;

class QRAppServices {
public:
    virtual ~QRAppServices() = default;

    // The one script interpreter; contexts take it when they are created.
    virtual QRUserParser* userParser() const = 0;
};

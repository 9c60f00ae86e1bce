#pragma once

#include <QByteArrayView>

namespace vellmora {

// Where the bytes of a response body go, piece by piece as they arrive.
class BodySink
{
public:
    virtual ~BodySink() = default;

    // False stops the transfer.
    virtual bool write(QByteArrayView bytes) = 0;

protected:
    BodySink() = default;
    BodySink(const BodySink &) = default;
    BodySink &operator=(const BodySink &) = default;
};

} // namespace vellmora

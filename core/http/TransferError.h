#pragma once

#include "Exceptions.h"

#include <utility>

namespace vellmora {

// A download that did not deliver its body. DownloadFile turns it into a false
// answer; the text says why, for a run that reports the days it could not
// collect ("HTTP 404", "could not connect to gasmeter:80").
class ETransferError : public Exception
{
public:
    explicit ETransferError(QString message, bool deviceUnreachable = false)
        : Exception(std::move(message)), m_deviceUnreachable(deviceUnreachable)
    {}

    // True when no connection to the device could be made at all: its name
    // was not resolved, or the connection was refused, found no route or
    // timed out.
    bool deviceUnreachable() const noexcept { return m_deviceUnreachable; }

private:
    bool m_deviceUnreachable;
};

} // namespace vellmora

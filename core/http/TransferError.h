#pragma once

#include "Exceptions.h"

namespace vellmora {

// A download that did not deliver its body. DownloadFile turns it into a false
// answer; the text only helps whoever debugs the exchange.
class ETransferError : public Exception
{
public:
    using Exception::Exception;
};

} // namespace vellmora

#pragma once

#include <chrono>

namespace vellmora {

// How long a download waits before it gives up. A device on the home network
// answers within milliseconds; these only keep a dead or hung one from
// holding the window forever.
struct TransferLimits
{
    // Name resolution, the TCP connection and, for https, the TLS handshake.
    std::chrono::milliseconds connect{15'000};
    // Once the request is out: the longest stretch in which no byte arrives.
    std::chrono::milliseconds silence{30'000};
};

} // namespace vellmora

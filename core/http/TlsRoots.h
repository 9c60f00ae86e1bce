#pragma once



namespace vellmora::platform {

// True where the trusted roots for TLS come from the system's certificate
// store rather than from a bundle file that the TLS library finds itself.
bool tlsRootsFromSystemStore();

} // namespace vellmora::platform

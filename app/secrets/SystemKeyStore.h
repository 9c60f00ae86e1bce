#pragma once

#include "KeyStore.h"

#include <chrono>
#include <memory>

namespace vellmora {

// The key store of the desktop the program runs in: the Secret Service
// (GNOME Keyring, KWallet) on Linux, the Credential Manager on Windows.
// No call waits longer than limit.
std::unique_ptr<KeyStore> systemKeyStore(std::chrono::milliseconds limit = kKeyStoreLimit);

} // namespace vellmora

#pragma once

#include "FileHandle.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace vellmora::fuzz {

// The fuzzer's bytes as an open stream, read through the same calls as a
// file on disk but without a file per input. data must outlive the stream.
FileHandle openBytes(const std::uint8_t *data, std::size_t size);

// Stops the fuzzer with a report: a property that must hold did not.
[[noreturn]] void fail(const char *what);

} // namespace vellmora::fuzz

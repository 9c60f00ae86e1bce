#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace vellmora::fuzz {

FileHandle openBytes(const std::uint8_t *data, std::size_t size)
{
    // A read-only stream never writes to its buffer.
    FileHandle file(::fmemopen(const_cast<std::uint8_t *>(data), size, "rb"));
    if (!file)
        fail("cannot open the input as a stream");
    return file;
}

void fail(const char *what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

} // namespace vellmora::fuzz

#include "TlsRoots.h"

#include <QtGlobal>

namespace vellmora::platform {

bool tlsRootsFromSystemStore()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace vellmora::platform

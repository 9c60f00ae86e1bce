#include "DownloadFile.h"

#include "DestinationFile.h"
#include "Directories.h"
#include "HttpExchange.h"

namespace vellmora {

bool DownloadFile(const QString &pURL, const QString &pDestFileName)
{
    return DownloadFile(pURL, pDestFileName, TransferLimits{});
}

bool DownloadFile(const QString &pURL, const QString &pDestFileName, const TransferLimits &limits)
{
    return DownloadFile(pURL, pDestFileName, limits, TlsRoots());
}

bool DownloadFile(const QString &pURL, const QString &pDestFileName, const TransferLimits &limits,
                  const TlsRoots &roots)
{
    // Whether the folder could be made shows when the file is created.
    ForceDirectories(ExtractFileDir(pDestFileName));
    DestinationFile file(pDestFileName);

    bool transferred = false;
    try {
        {
            HttpExchange exchange(pURL, limits, roots);
            exchange.get(file);
        } // the connection is gone before the file is closed
        transferred = file.close();
    } catch (...) {
        // Every failure of the transfer, of any kind, only makes the answer false.
    }
    if (!transferred)
        file.discard();
    return transferred;
}

} // namespace vellmora

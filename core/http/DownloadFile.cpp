#include "DownloadFile.h"

#include "DestinationFile.h"
#include "Directories.h"
#include "HttpExchange.h"
#include "TransferError.h"

namespace vellmora {

bool DownloadFile(const QString &pURL, const QString &pDestFileName)
{
    return DownloadFile(pURL, pDestFileName, TransferLimits{});
}

bool DownloadFile(const QString &pURL, const QString &pDestFileName, const TransferLimits &limits,
                  const TlsRoots &roots, DownloadFailure *failureOut)
{
    DownloadFailure ignored;
    DownloadFailure &failure = failureOut ? *failureOut : ignored;
    failure = {};
    // Whether the folder could be made shows when the file is created.
    ForceDirectories(ExtractFileDir(pDestFileName));
    DestinationFile file(pDestFileName);

    bool transferred = false;
    // Every failure of the transfer, of any kind, only makes the answer false.
    try {
        {
            HttpExchange exchange(pURL, limits, roots);
            exchange.get(file);
        } // the connection is gone before the file is closed
        transferred = file.close();
        if (!transferred)
            failure.reason = QStringLiteral("the file could not be written");
    } catch (const ETransferError &error) {
        failure = {error.message(), error.deviceUnreachable()};
    } catch (const Exception &error) {
        failure.reason = error.message();
    } catch (const std::exception &error) {
        failure.reason = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure.reason = QStringLiteral("unknown failure");
    }
    if (!transferred)
        file.discard();
    return transferred;
}

} // namespace vellmora

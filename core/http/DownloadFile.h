#pragma once

#include "TlsRoots.h"
#include "TransferLimits.h"

#include <QString>

namespace vellmora {

// Fetches pURL with one HTTP GET into the file pDestFileName and answers
// whether that worked. True: the file holds the response body byte for byte.
// False: the transfer failed, for whatever reason, and the file is deleted
// again; the reason goes nowhere. A body cut short of its Content-Length or
// of its last chunk is a failed transfer; a body of neither kind ends with
// the connection, by a close or a reset.
//
// Preparing the file is not a transfer: the folder part of pDestFileName is
// created first (ForceDirectories, which raises EInOutError "Unable to create
// directory" for a path without folder part), then the file is created or
// emptied (EFCreateError when that is refused). These failures leave the
// call as exceptions and touch no file.
bool DownloadFile(const QString &pURL, const QString &pDestFileName);

// Why a download answered false.
struct DownloadFailure
{
    QString reason;                 // "HTTP 404", "could not connect to gasmeter:80", ...
    bool deviceUnreachable = false; // no connection could be made at all (ETransferError)
};

// The same within limits, verifying https against roots, which a run reads
// once for all its downloads. With failure given, it holds the reason after a
// false answer and is empty after a true one.
bool DownloadFile(const QString &pURL, const QString &pDestFileName, const TransferLimits &limits,
                  const TlsRoots &roots = TlsRoots(), DownloadFailure *failure = nullptr);

} // namespace vellmora

#pragma once

#include "BodySink.h"
#include "FileHandle.h"

#include <QString>

namespace vellmora {

// The local file a download fills: created, or emptied when present, for
// reading and writing, and kept from other programs until it is closed
// (platform::createFileExclusive). Closed by the destructor at the latest.
class DestinationFile : public BodySink
{
public:
    // Raises EFCreateError "Cannot create file "%s". %s" with the absolute
    // path and the system's text for the error; nothing on disk changes then.
    explicit DestinationFile(const QString &path);

    bool write(QByteArrayView bytes) override;

    // Closes the file; false when its last bytes could not be written.
    [[nodiscard]] bool close();

    // Closes the file if still open and deletes it; failures are ignored.
    void discard();

private:
    QString m_path;
    FileHandle m_file;
};

} // namespace vellmora

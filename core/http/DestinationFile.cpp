/*
 * Receives a download's bytes in a file that the constructor creates; write adds each piece
 * unbuffered, and the caller ends with close to keep the file or discard to delete it.
 */
#include "DestinationFile.h"

#include "Exceptions.h"
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vellmora {

DestinationFile::DestinationFile(const QString &path) : m_path(path)
{
    int errorCode = 0;
    m_file = FileHandle(platform::createFileExclusive(path, errorCode));
    if (!m_file) {
        const QString absolute =
            QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(absolute, platform::systemErrorText(errorCode)));
    }
    // The pieces come in large blocks; a buffer of its own would only copy them.
    std::setvbuf(m_file.get(), nullptr, _IONBF, 0);
}

bool DestinationFile::write(QByteArrayView bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    // With an item size of 1 the result counts bytes, so a partial write also answers false.
    return std::fwrite(bytes.data(), 1, size, m_file.get()) == size;
}

bool DestinationFile::close()
{
    return m_file.close();
}

void DestinationFile::discard()
{
    // Closed before the removal, since Windows can refuse to delete an open file.
    m_file.close();
    QFile::remove(m_path);
}

} // namespace vellmora

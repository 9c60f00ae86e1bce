#include "HistoryFile.h"

#include "Exceptions.h"
#include "LineReader.h"
#include "AtomicReplace.h"
#include "Files.h"
#include "SystemPaths.h"
#include "TextEncoding.h"
#include "ValueHistory.h"

#include <QDir>
#include <QFileInfo>

namespace vellmora {

namespace {

constexpr qsizetype kMaxPathLength = 259;

// A file, or a link to one, and not a folder. A link whose file cannot be
// read still counts: taking the history for missing would start it anew and
// overwrite the user's file at the end of the run.
bool FileExists(const QString &pFileName)
{
    const QFileInfo info(pFileName);
    return info.exists() && !info.isDir();
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool hasMisplacedColon(const QString &path)
{
    const qsizetype colon = path.indexOf(u':');
    if (colon < 0)
        return false;
    const bool driveLetter = colon == 1 && isAsciiLetter(path[0]);
    return !driveLetter || path.indexOf(u':', colon + 1) >= 0;
}

bool hasInvalidCharacters(const QString &path)
{
    bool blank = true;
    for (const QChar c : path) {
        if (c < u' ' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return true;
        blank = blank && c == u' ';
    }
    return blank;
}

bool folderExists(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (platform::isPathDelimiter(path[i]))
            return QFileInfo(path.left(i + 1)).isDir();
    }
    return true; // the current folder
}

// The same tests, in the same order, on every system, so a path that one
// system refuses is refused everywhere.
void testSavePath(const QString &path)
{
    if (path.size() > kMaxPathLength)
        throw EPathTooLongException(QStringLiteral("The specified path is too long"));
    if (hasMisplacedColon(path))
        throw ENotSupportedException(QStringLiteral("The path format is not supported"));
    if (hasInvalidCharacters(path))
        throw EArgumentException(QStringLiteral("Invalid characters in path"));
    if (!folderExists(path))
        throw EDirectoryNotFoundException(QStringLiteral("The specified path was not found"));
}

void writeHistoryText(const QString &pFileName, const QString &text)
{
    testSavePath(pFileName);
    const int error = platform::replaceFileAtomically(pFileName, text.toUtf8());
    if (error != 0) {
        const QString absolute =
            QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(pFileName).absoluteFilePath()));
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(absolute, platform::systemErrorText(error)),
                          error);
    }
}

} // namespace

void LoadCSV(const QString &pFileName, ValueHistory &history)
{
    if (!FileExists(pFileName)) {
        history.append(QStringLiteral("Date;Value"));
        return;
    }
    ReadHistoryLines(pFileName, [&history](const QString &line) { history.append(line); });
}

void ReadHistoryLines(const QString &pFileName, const std::function<void(const QString &)> &line)
{
    LineReader reader(pFileName);
    QByteArrayView raw;
    while (reader.readRawLine(raw))
        line(platform::decodeUtf8OrAnsi(raw));
}

void SaveCSV(const QString &pFileName, const ValueHistory &history)
{
    writeHistoryText(pFileName, history.text());
}

void SaveHistoryLines(const QString &pFileName, const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n";
    }
    writeHistoryText(pFileName, text);
}

} // namespace vellmora

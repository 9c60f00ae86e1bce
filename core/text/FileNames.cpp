/*
 * Scans back from the end, so "a.b.txt" gives ".txt" and "dir.x\name" gives an empty string.
 */
#include "FileNames.h"

namespace vellmora {

QString ExtractFileExt(const QString &FileName)
{
    for (qsizetype i = FileName.size() - 1; i >= 0; --i) {
        const QChar c = FileName[i];
        if (c == u'.')
            return FileName.sliced(i);
        if (c == u'\\' || c == u':')
            break;
    }
    return {};
}

} // namespace vellmora

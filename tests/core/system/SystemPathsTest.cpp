/*
 * Checks how platform::extendedLengthPath rewrites a path's text: a drive path gets "\\?\" in
 * front, a share's two leading separators become "\\?\UNC\", and slashes turn into backslashes.
 * The last two cases are already prefixed and must come back unchanged, so applying it twice does
 * no harm.
 */
#include "SystemPaths.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

TEST(SystemPaths, extendedLengthPathPrefixesDrivesAndSharesOnce)
{
    const struct
    {
        const char16_t *path;
        const char16_t *extended;
    } cases[] = {
        {u"C:\\Users\\a\\h.csv", u"\\\\?\\C:\\Users\\a\\h.csv"},
        {u"C:/Users/a/h.csv", u"\\\\?\\C:\\Users\\a\\h.csv"},
        {u"\\\\server\\share\\h.csv", u"\\\\?\\UNC\\server\\share\\h.csv"},
        {u"//server/share/h.csv", u"\\\\?\\UNC\\server\\share\\h.csv"},
        {u"\\\\?\\C:\\Users\\a\\h.csv", u"\\\\?\\C:\\Users\\a\\h.csv"},
        {u"\\\\?\\UNC\\server\\share\\h.csv", u"\\\\?\\UNC\\server\\share\\h.csv"},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(platform::extendedLengthPath(path), QString::fromUtf16(c.extended));
    }
}

} // namespace
} // namespace vellmora

/*
 * Feeds file names to ExtractFileExt and compares the answer with the text from the last point on,
 * the point included. Each row of the table runs as a test of its own. The rows also fix what cuts
 * the search short: a backslash or colon after the last point leaves an empty extension, while a
 * slash does not, so "/home/u.name/Gas/file" gives ".name/Gas/file".
 */
#include "FileNames.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct ExtensionCase
{
    // Becomes the end of the test's name, so it must be unique in the table and a valid identifier
    // part.
    const char *name;
    QString fileName;
    QString extension;

    friend void PrintTo(const ExtensionCase &c, std::ostream *out) { *out << c.name; }
};

class ExtractFileExtCases : public testing::TestWithParam<ExtensionCase>
{};

TEST_P(ExtractFileExtCases, takesThePartFromTheLastPoint)
{
    EXPECT_EQ(ExtractFileExt(GetParam().fileName), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFileExtCases,
    testing::Values(
        ExtensionCase{"windowsPath", u"C:\\Temp\\Gas\\data_2026-12-15.csv"_s, u".csv"_s},
        ExtensionCase{"unixPath", u"/home/u/Gas/log_2026-12-15.txt"_s, u".txt"_s},
        ExtensionCase{"capitalsKept", u"data.CSV"_s, u".CSV"_s},
        ExtensionCase{"lastPointCounts", u"archive.tar.gz"_s, u".gz"_s},
        ExtensionCase{"pointLast", u"file."_s, u"."_s}, ExtensionCase{"none", u"file"_s, u""_s},
        ExtensionCase{"empty", u""_s, u""_s},
        ExtensionCase{"backslashAfterPoint", u"C:\\a.b\\file"_s, u""_s},
        ExtensionCase{"colonAfterPoint", u"a.b:file"_s, u""_s},
        ExtensionCase{"slashDoesNotStop", u"/home/u.name/Gas/file"_s, u".name/Gas/file"_s}),
    [](const testing::TestParamInfo<ExtensionCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora

#pragma once

#include <QString>
#include <functional>

namespace vellmora {

class IniDocument;

// An initialization file by its path. It keeps no copy of the values: every
// read and every write goes to the file, as the Windows profile functions do.
class IniFile
{
public:
    // Only remembers the path; the file and its folder need not exist.
    explicit IniFile(QString path);

    QString path() const { return m_path; }

    // The key's value in the section (both matched without regard to case),
    // without the blanks at its ends and one pair of enclosing quotes, and
    // cut to 2047 characters. Default when the file, the section or the key
    // is missing or the file cannot be read. Never fails.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;

    // Writes Value as given, only a line break as a blank: it replaces the
    // key's value in place, or adds the key at the end of its section, or the
    // section at the end of the file, or creates the file; every other line
    // keeps its bytes. The file is replaced in one atomic
    // step, so it is never left half-written. Raises EIniFileException
    // "Unable to write to <path>" when the file cannot be read or replaced.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);

    // The whole file as it is now, for reading many keys from one state of
    // it; an empty document when the file is missing or cannot be read.
    // Never fails.
    IniDocument document() const;

    // Lets change edit the file's text and replaces the file with the result
    // in one atomic step, so that several keys and sections change together
    // or not at all. A file that holds a secret (holdsSecret) is made its
    // owner's alone first. Raises EIniFileException as WriteString does.
    void update(const std::function<void(IniDocument &)> &change);

private:
    QString m_path;
};

} // namespace vellmora

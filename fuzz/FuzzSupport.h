#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace vellmora::fuzz {

// The fuzzer's bytes as a file on a RAM-backed folder, removed afterwards.
class ScratchFile
{
public:
    ScratchFile(const std::uint8_t *data, std::size_t size, const char *suffix = ".txt");
    ~ScratchFile();

    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Stops the fuzzer with a report: a property that must hold did not.
[[noreturn]] void fail(const char *what);

} // namespace vellmora::fuzz

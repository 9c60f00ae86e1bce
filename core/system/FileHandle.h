#pragma once

#include <cstdio>
#include <utility>

namespace vellmora {

// Owns a FILE*; closing is the destructor's job on every path.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(std::FILE *file) noexcept : m_file(file) {}
    ~FileHandle() { reset(); }

    FileHandle(FileHandle &&other) noexcept : m_file(std::exchange(other.m_file, nullptr)) {}
    FileHandle &operator=(FileHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_file = std::exchange(other.m_file, nullptr);
        }
        return *this;
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    std::FILE *get() const noexcept { return m_file; }
    explicit operator bool() const noexcept { return m_file != nullptr; }

    // Closes now and answers whether the close succeeded.
    bool close() noexcept
    {
        if (!m_file)
            return true;
        const bool ok = std::fclose(std::exchange(m_file, nullptr)) == 0;
        return ok;
    }

private:
    void reset() noexcept { close(); }

    std::FILE *m_file = nullptr;
};

} // namespace vellmora

#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace vellmora {

// Every failure the program reports is one of these; the text is what the
// user reads in the error box, so it is kept exactly as raised.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class EInOutError : public Exception
{
public:
    EInOutError(QString message, int errorCode);

    // The operating system's error code behind the failure.
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// What the user reads of a failure: the program's own failures carry their
// message; anything else (running out of memory, say) tells what it is.
QString messageOf(const std::exception &failure);

#define VELLMORA_DECLARE_EXCEPTION(Name)                                                           \
    class Name : public Exception                                                                  \
    {                                                                                              \
    public:                                                                                        \
        using Exception::Exception;                                                                \
    }

VELLMORA_DECLARE_EXCEPTION(EConvertError);
VELLMORA_DECLARE_EXCEPTION(EStringListError);
VELLMORA_DECLARE_EXCEPTION(EOutOfResources);
VELLMORA_DECLARE_EXCEPTION(EFCreateError);
VELLMORA_DECLARE_EXCEPTION(EPathTooLongException);
VELLMORA_DECLARE_EXCEPTION(ENotSupportedException);
VELLMORA_DECLARE_EXCEPTION(EArgumentException);
VELLMORA_DECLARE_EXCEPTION(EDirectoryNotFoundException);
VELLMORA_DECLARE_EXCEPTION(EIniFileException);
VELLMORA_DECLARE_EXCEPTION(EHistoryInUse);
VELLMORA_DECLARE_EXCEPTION(EScheduleError);
// A broker or database that did not take what was published.
VELLMORA_DECLARE_EXCEPTION(EPublishError);
// Archiving refused: the archive and the history do not fit together.
VELLMORA_DECLARE_EXCEPTION(EArchiveError);
// The system's key store did not take or give up a secret.
VELLMORA_DECLARE_EXCEPTION(EKeyStoreError);

#undef VELLMORA_DECLARE_EXCEPTION

} // namespace vellmora

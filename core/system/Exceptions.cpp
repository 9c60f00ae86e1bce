/*
 * Stores a failure's text in two forms and later picks the right one for display.
 */
#include "Exceptions.h"

#include <utility>

namespace vellmora {

// The UTF-8 copy reads m_message, so that member must stay declared first.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EInOutError::EInOutError(QString message, int errorCode)
    : Exception(std::move(message)), m_errorCode(errorCode)
{}

QString messageOf(const std::exception &failure)
{
    if (const auto *own = dynamic_cast<const Exception *>(&failure))
        return own->message();
    return QString::fromLocal8Bit(failure.what());
}

} // namespace vellmora

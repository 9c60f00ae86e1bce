#include "Exceptions.h"

#include <utility>

namespace vellmora {

Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EInOutError::EInOutError(QString message, int errorCode)
    : Exception(std::move(message)), m_errorCode(errorCode)
{}

} // namespace vellmora

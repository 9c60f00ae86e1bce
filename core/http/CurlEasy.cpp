#include "CurlEasy.h"

#include "Exceptions.h"
#include "TransferError.h"

#include <QByteArray>
#include <mutex>

namespace vellmora {

namespace {

void initialiseCurl()
{
    static std::once_flag once;
    // Never undone: curl_global_cleanup is not safe while another thread may
    // still use libcurl, and the end of the process frees everything anyway.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlEasy::CurlEasy()
{
    initialiseCurl();
    m_handle.reset(curl_easy_init());
    if (!m_handle)
        throw EOutOfResources(QStringLiteral("Out of system resources"));
}

void CurlEasy::check(CURLcode result, CURLoption option)
{
    if (result != CURLE_OK) {
        throw ETransferError(
            QStringLiteral("libcurl refuses option %1: %2")
                .arg(QString::number(option), QString::fromUtf8(curl_easy_strerror(result))));
    }
}

void CurlEasy::setList(CURLoption option, std::initializer_list<QByteArrayView> lines)
{
    List list;
    for (const QByteArrayView line : lines) {
        // The list copies the text, which must end in a zero byte.
        curl_slist *extended = curl_slist_append(list.get(), line.toByteArray().constData());
        if (!extended)
            check(CURLE_OUT_OF_MEMORY, option);
        (void)list.release(); // now part of extended
        list.reset(extended);
    }
    check(curl_easy_setopt(m_handle.get(), option, list.get()), option);
    // A list set earlier for the same option stays until the handle goes;
    // there are only ever a few.
    m_lists.push_back(std::move(list));
}

} // namespace vellmora

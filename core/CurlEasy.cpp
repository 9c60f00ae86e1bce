#include "CurlEasy.h"

#include "Exceptions.h"

#include <QByteArray>
#include <mutex>

namespace vellmora {

namespace {

void initialiseCurl()
{
    static std::once_flag once;
    // Never undone: curl_global_cleanup is not safe while another thread may
    // still use libcurl, and the process end frees everything anyway.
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

bool CurlEasy::setList(CURLoption option, std::initializer_list<QByteArrayView> lines)
{
    List list;
    for (const QByteArrayView line : lines) {
        // The list copies the text, which must end in a zero byte.
        curl_slist *extended = curl_slist_append(list.get(), line.toByteArray().constData());
        if (!extended)
            return false;
        (void)list.release(); // now part of extended
        list.reset(extended);
    }
    if (!set(option, list.get()))
        return false;
    // A list that an earlier call set for the same option stays until the
    // handle goes; there are only ever a few.
    m_lists.push_back(std::move(list));
    return true;
}

} // namespace vellmora

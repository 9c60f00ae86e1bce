#pragma once

#include <QByteArrayView>
#include <curl/curl.h>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vellmora {

// Owns one libcurl easy handle and the text lists it points at (the request
// headers, for instance); all are freed with it, and a move leaves the source
// empty. libcurl itself is set up once per process, on the first handle.
class CurlEasy
{
public:
    // Throws EOutOfResources when libcurl cannot make a handle.
    CurlEasy();

    CurlEasy(CurlEasy &&other) noexcept = default;
    CurlEasy &operator=(CurlEasy &&other) noexcept
    {
        // The old handle goes before the lists it points at.
        m_handle = std::move(other.m_handle);
        m_lists = std::move(other.m_lists);
        return *this;
    }
    CurlEasy(const CurlEasy &) = delete;
    CurlEasy &operator=(const CurlEasy &) = delete;

    CURL *get() const noexcept { return m_handle.get(); }

    // Sets an option; throws ETransferError when libcurl refuses it.
    template <typename Value> void set(CURLoption option, Value value)
    {
        check(curl_easy_setopt(m_handle.get(), option, value), option);
    }

    // Sets a list option (CURLOPT_HTTPHEADER, for instance) to these lines,
    // in this order; throws ETransferError when libcurl refuses it.
    void setList(CURLoption option, std::initializer_list<QByteArrayView> lines);

    CURLcode perform() noexcept { return curl_easy_perform(m_handle.get()); }

private:
    static void check(CURLcode result, CURLoption option);

    struct HandleDeleter
    {
        void operator()(CURL *handle) const noexcept { curl_easy_cleanup(handle); }
    };
    struct ListDeleter
    {
        void operator()(curl_slist *list) const noexcept { curl_slist_free_all(list); }
    };
    using List = std::unique_ptr<curl_slist, ListDeleter>;

    // Declared first so they are freed last: the handle points at them.
    std::vector<List> m_lists;
    std::unique_ptr<CURL, HandleDeleter> m_handle;
};

} // namespace vellmora

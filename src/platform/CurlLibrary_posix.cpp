// The HTTP library, loaded when the program first makes a request rather than when it
// starts: libcurl pulls in some thirty libraries (TLS, SSH, LDAP, Kerberos, ...) whose
// loading costs more than the rest of a start that asks no server. The functions of
// libcurl's interface that the HTTP layer calls are defined here, hidden from other modules,
// and forward to the library, which is opened at the first call. Without the library every
// call fails as libcurl's own do when out of memory, and no request can be made.
#define CURL_DISABLE_TYPECHECK  // the checking macros would hide the functions defined here
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

// The shared library that the headers describe (libcurl's ABI 4).
constexpr const char* kCurlLibrary = "libcurl.so.4";

// clang-format off
#define RW_CURL_FUNCTIONS(X)                                                              \
    X(curl_global_init)                                                                   \
    X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)       \
    X(curl_easy_strerror) X(curl_easy_option_by_id)                                       \
    X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)                     \
    X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll)                  \
    X(curl_multi_wakeup) X(curl_multi_info_read)                                          \
    X(curl_slist_append) X(curl_slist_free_all)                                           \
    X(curl_url) X(curl_url_cleanup) X(curl_url_set) X(curl_url_strerror)
// clang-format on

struct CurlApi {
#define RW_CURL_POINTER(name) decltype(&::name) name = nullptr;
    RW_CURL_FUNCTIONS(RW_CURL_POINTER)
#undef RW_CURL_POINTER
};

// The library's functions; null when it or one of them is missing. Any thread.
const CurlApi* Curl() {
    static const CurlApi* const api = []() -> const CurlApi* {
        void* library = ::dlopen(kCurlLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static CurlApi found;
#define RW_CURL_RESOLVE(name)                                                     \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, #name)); \
    if (found.name == nullptr) return nullptr;
        RW_CURL_FUNCTIONS(RW_CURL_RESOLVE)
#undef RW_CURL_RESOLVE
        return &found;
    }();
    return api;
}

}  // namespace

#define RW_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

RW_HIDDEN CURLcode curl_global_init(long flags) {
    return Curl() ? Curl()->curl_global_init(flags) : CURLE_FAILED_INIT;
}

RW_HIDDEN CURL* curl_easy_init() { return Curl() ? Curl()->curl_easy_init() : nullptr; }

RW_HIDDEN void curl_easy_cleanup(CURL* handle) {
    if (Curl()) Curl()->curl_easy_cleanup(handle);
}

// The one argument after the option has the type that the option's number range gives.
RW_HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!Curl()) return CURLE_FAILED_INIT;
    const auto set = Curl()->curl_easy_setopt;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = set(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = set(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = set(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = set(handle, option, va_arg(arguments, curl_off_t));
    else
        result = set(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

// Every piece of information is returned through a pointer.
RW_HIDDEN CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!Curl()) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return Curl()->curl_easy_getinfo(handle, info, target);
}

RW_HIDDEN const char* curl_easy_strerror(CURLcode code) {
    return Curl() ? Curl()->curl_easy_strerror(code) : "the HTTP library cannot be loaded";
}

RW_HIDDEN const curl_easyoption* curl_easy_option_by_id(CURLoption id) {
    return Curl() ? Curl()->curl_easy_option_by_id(id) : nullptr;
}

RW_HIDDEN CURLM* curl_multi_init() { return Curl() ? Curl()->curl_multi_init() : nullptr; }

RW_HIDDEN CURLMcode curl_multi_cleanup(CURLM* multi) {
    return Curl() ? Curl()->curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return Curl() ? Curl()->curl_multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return Curl() ? Curl()->curl_multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return Curl() ? Curl()->curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned extraCount,
                                    int timeoutMs, int* ready) {
    return Curl() ? Curl()->curl_multi_poll(multi, extra, extraCount, timeoutMs, ready)
                  : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMcode curl_multi_wakeup(CURLM* multi) {
    return Curl() ? Curl()->curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

RW_HIDDEN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return Curl() ? Curl()->curl_multi_info_read(multi, left) : nullptr;
}

RW_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Curl() ? Curl()->curl_slist_append(list, text) : nullptr;
}

RW_HIDDEN void curl_slist_free_all(curl_slist* list) {
    if (Curl()) Curl()->curl_slist_free_all(list);
}

RW_HIDDEN CURLU* curl_url() { return Curl() ? Curl()->curl_url() : nullptr; }

RW_HIDDEN void curl_url_cleanup(CURLU* url) {
    if (Curl()) Curl()->curl_url_cleanup(url);
}

RW_HIDDEN CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content,
                                 unsigned int flags) {
    return Curl() ? Curl()->curl_url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

RW_HIDDEN const char* curl_url_strerror(CURLUcode code) {
    return Curl() ? Curl()->curl_url_strerror(code) : "the HTTP library cannot be loaded";
}

}  // extern "C"

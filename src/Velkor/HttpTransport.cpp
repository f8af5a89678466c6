#include "HttpTransport.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Velkor::Http {

namespace {

struct EasyHandleDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct MultiHandleDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;

// Keeps one easy handle in one multi handle for the length of a transfer.
class Attached {
public:
    Attached(CURLM *multi, CURL *easy) : multi(multi), easy(easy)
    {
        added = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~Attached()
    {
        if (added)
            curl_multi_remove_handle(multi, easy);
    }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;
    bool ok() const { return added; }

private:
    CURLM *multi;
    CURL *easy;
    bool added = false;
};

struct Transfer {
    std::string body;
    std::size_t limit = kMaxBodyBytes;
    bool tooLarge = false;
    const std::atomic<bool> *stop = nullptr;

    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_acquire); }
};

void ensureGlobalInit()
{
    // curl_global_init is not thread-safe and must run before the first handle.
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t appendBody(char *data, std::size_t size, std::size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const std::size_t bytes = size * count;
    if (bytes > transfer->limit - transfer->body.size()) {
        transfer->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int checkStop(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const Transfer *>(userdata)->stopped() ? 1 : 0;
}

std::unexpected<TransportError> stoppedError()
{
    return std::unexpected(TransportError{curlCodeName(CURLE_ABORTED_BY_CALLBACK), "Request stopped"});
}

// Detached requests still running. The registry is never destroyed: a request that
// outlives the exit wait must still find its mutex. The wait itself is a static
// created after the TLS library registered its exit handler, so it runs first.
class InFlight {
public:
    static InFlight &instance()
    {
        static InFlight *const registry = new InFlight;
        static const ExitWait exitWait{*registry};
        return *registry;
    }
    void begin()
    {
        std::lock_guard lock(mutex);
        ++running;
    }
    void end()
    {
        std::lock_guard lock(mutex);
        --running;
        done.notify_all();
    }
    const std::atomic<bool> *stopFlag() const { return &stopping; }

private:
    struct ExitWait {
        InFlight &registry;
        ~ExitWait() { registry.finishAtExit(); }
    };

    // Requests get their full timeout to be delivered; any still running then is
    // stopped, so none is inside the TLS library when it is torn down.
    void finishAtExit()
    {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, std::chrono::milliseconds(6000), [this] { return running == 0; }))
            return;
        stopping.store(true, std::memory_order_release);
        done.wait_for(lock, std::chrono::milliseconds(2000), [this] { return running == 0; });
    }

    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::atomic<bool> stopping{false};
};

} // namespace

bool postDetached(std::string url, std::string body, const PostOptions &options)
{
    ensureGlobalInit();
    InFlight &inFlight = InFlight::instance();
    PostOptions detachedOptions = options;
    if (detachedOptions.stop == nullptr)
        detachedOptions.stop = inFlight.stopFlag();
    inFlight.begin();
    try {
        std::thread([url = std::move(url), body = std::move(body), detachedOptions, &inFlight] {
            (void)post(url, body, detachedOptions);
            inFlight.end();
        }).detach();
        return true;
    } catch (const std::system_error &) {
        inFlight.end();
        return false;
    }
}

std::string curlCodeName(int code)
{
    switch (code) {
    case CURLE_OK:
        return "OK";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "UNSUPPORTED_PROTOCOL";
    case CURLE_FAILED_INIT:
        return "FAILED_INIT";
    case CURLE_URL_MALFORMAT:
        return "URL_MALFORMAT";
    case CURLE_NOT_BUILT_IN:
        return "NOT_BUILT_IN";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "COULDNT_RESOLVE_PROXY";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "COULDNT_RESOLVE_HOST";
    case CURLE_COULDNT_CONNECT:
        return "COULDNT_CONNECT";
    case CURLE_WEIRD_SERVER_REPLY:
        return "WEIRD_SERVER_REPLY";
    case CURLE_REMOTE_ACCESS_DENIED:
        return "REMOTE_ACCESS_DENIED";
    case CURLE_FTP_ACCEPT_FAILED:
        return "FTP_ACCEPT_FAILED";
    case CURLE_FTP_WEIRD_PASS_REPLY:
        return "FTP_WEIRD_PASS_REPLY";
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return "FTP_ACCEPT_TIMEOUT";
    case CURLE_FTP_WEIRD_PASV_REPLY:
        return "FTP_WEIRD_PASV_REPLY";
    case CURLE_FTP_WEIRD_227_FORMAT:
        return "FTP_WEIRD_227_FORMAT";
    case CURLE_FTP_CANT_GET_HOST:
        return "FTP_CANT_GET_HOST";
    case CURLE_HTTP2:
        return "HTTP2";
    case CURLE_FTP_COULDNT_SET_TYPE:
        return "FTP_COULDNT_SET_TYPE";
    case CURLE_PARTIAL_FILE:
        return "PARTIAL_FILE";
    case CURLE_FTP_COULDNT_RETR_FILE:
        return "FTP_COULDNT_RETR_FILE";
    case CURLE_QUOTE_ERROR:
        return "QUOTE_ERROR";
    case CURLE_HTTP_RETURNED_ERROR:
        return "HTTP_RETURNED_ERROR";
    case CURLE_WRITE_ERROR:
        return "WRITE_ERROR";
    case CURLE_UPLOAD_FAILED:
        return "UPLOAD_FAILED";
    case CURLE_READ_ERROR:
        return "READ_ERROR";
    case CURLE_OUT_OF_MEMORY:
        return "OUT_OF_MEMORY";
    case CURLE_OPERATION_TIMEDOUT:
        return "OPERATION_TIMEDOUT";
    case CURLE_FTP_PORT_FAILED:
        return "FTP_PORT_FAILED";
    case CURLE_FTP_COULDNT_USE_REST:
        return "FTP_COULDNT_USE_REST";
    case CURLE_RANGE_ERROR:
        return "RANGE_ERROR";
    case CURLE_HTTP_POST_ERROR:
        return "HTTP_POST_ERROR";
    case CURLE_SSL_CONNECT_ERROR:
        return "SSL_CONNECT_ERROR";
    case CURLE_BAD_DOWNLOAD_RESUME:
        return "BAD_DOWNLOAD_RESUME";
    case CURLE_FILE_COULDNT_READ_FILE:
        return "FILE_COULDNT_READ_FILE";
    case CURLE_LDAP_CANNOT_BIND:
        return "LDAP_CANNOT_BIND";
    case CURLE_LDAP_SEARCH_FAILED:
        return "LDAP_SEARCH_FAILED";
    case CURLE_FUNCTION_NOT_FOUND:
        return "FUNCTION_NOT_FOUND";
    case CURLE_ABORTED_BY_CALLBACK:
        return "ABORTED_BY_CALLBACK";
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return "BAD_FUNCTION_ARGUMENT";
    case CURLE_INTERFACE_FAILED:
        return "INTERFACE_FAILED";
    case CURLE_TOO_MANY_REDIRECTS:
        return "TOO_MANY_REDIRECTS";
    case CURLE_UNKNOWN_OPTION:
        return "UNKNOWN_OPTION";
    case CURLE_SETOPT_OPTION_SYNTAX:
        return "SETOPT_OPTION_SYNTAX";
    case CURLE_GOT_NOTHING:
        return "GOT_NOTHING";
    case CURLE_SSL_ENGINE_NOTFOUND:
        return "SSL_ENGINE_NOTFOUND";
    case CURLE_SSL_ENGINE_SETFAILED:
        return "SSL_ENGINE_SETFAILED";
    case CURLE_SEND_ERROR:
        return "SEND_ERROR";
    case CURLE_RECV_ERROR:
        return "RECV_ERROR";
    case CURLE_SSL_CERTPROBLEM:
        return "SSL_CERTPROBLEM";
    case CURLE_SSL_CIPHER:
        return "SSL_CIPHER";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "PEER_FAILED_VERIFICATION";
    case CURLE_BAD_CONTENT_ENCODING:
        return "BAD_CONTENT_ENCODING";
    case CURLE_FILESIZE_EXCEEDED:
        return "FILESIZE_EXCEEDED";
    case CURLE_USE_SSL_FAILED:
        return "USE_SSL_FAILED";
    case CURLE_SEND_FAIL_REWIND:
        return "SEND_FAIL_REWIND";
    case CURLE_SSL_ENGINE_INITFAILED:
        return "SSL_ENGINE_INITFAILED";
    case CURLE_LOGIN_DENIED:
        return "LOGIN_DENIED";
    case CURLE_TFTP_NOTFOUND:
        return "TFTP_NOTFOUND";
    case CURLE_TFTP_PERM:
        return "TFTP_PERM";
    case CURLE_REMOTE_DISK_FULL:
        return "REMOTE_DISK_FULL";
    case CURLE_TFTP_ILLEGAL:
        return "TFTP_ILLEGAL";
    case CURLE_TFTP_UNKNOWNID:
        return "TFTP_UNKNOWNID";
    case CURLE_REMOTE_FILE_EXISTS:
        return "REMOTE_FILE_EXISTS";
    case CURLE_TFTP_NOSUCHUSER:
        return "TFTP_NOSUCHUSER";
    case CURLE_SSL_CACERT_BADFILE:
        return "SSL_CACERT_BADFILE";
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return "REMOTE_FILE_NOT_FOUND";
    case CURLE_SSH:
        return "SSH";
    case CURLE_SSL_SHUTDOWN_FAILED:
        return "SSL_SHUTDOWN_FAILED";
    case CURLE_AGAIN:
        return "AGAIN";
    case CURLE_SSL_CRL_BADFILE:
        return "SSL_CRL_BADFILE";
    case CURLE_SSL_ISSUER_ERROR:
        return "SSL_ISSUER_ERROR";
    case CURLE_FTP_PRET_FAILED:
        return "FTP_PRET_FAILED";
    case CURLE_RTSP_CSEQ_ERROR:
        return "RTSP_CSEQ_ERROR";
    case CURLE_RTSP_SESSION_ERROR:
        return "RTSP_SESSION_ERROR";
    case CURLE_FTP_BAD_FILE_LIST:
        return "FTP_BAD_FILE_LIST";
    case CURLE_CHUNK_FAILED:
        return "CHUNK_FAILED";
    case CURLE_NO_CONNECTION_AVAILABLE:
        return "NO_CONNECTION_AVAILABLE";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "SSL_PINNEDPUBKEYNOTMATCH";
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "SSL_INVALIDCERTSTATUS";
    case CURLE_HTTP2_STREAM:
        return "HTTP2_STREAM";
    case CURLE_RECURSIVE_API_CALL:
        return "RECURSIVE_API_CALL";
    case CURLE_AUTH_ERROR:
        return "AUTH_ERROR";
    case CURLE_HTTP3:
        return "HTTP3";
    case CURLE_QUIC_CONNECT_ERROR:
        return "QUIC_CONNECT_ERROR";
    case CURLE_PROXY:
        return "PROXY";
    case CURLE_SSL_CLIENTCERT:
        return "SSL_CLIENTCERT";
    case CURLE_UNRECOVERABLE_POLL:
        return "UNRECOVERABLE_POLL";
    default:
        return "UNKNOWN_ERROR";
    }
}

std::expected<std::string, TransportError> post(const std::string &url, const std::string &body,
                                                const PostOptions &options)
{
    Transfer transfer;
    transfer.limit = options.maxBodyBytes;
    transfer.stop = options.stop;
    if (transfer.stopped())
        return stoppedError(); // nothing reaches a radio after it was let go

    ensureGlobalInit();
    EasyHandle handle(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!handle || !multi)
        return std::unexpected(TransportError{"FAILED_INIT", curl_easy_strerror(CURLE_FAILED_INIT)});

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options.verifyHost ? 2L : 0L);
    // Worker threads call this concurrently; signals must not be used for timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &checkStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    // The transfer runs in its own multi handle (still one fresh connection) so the
    // stop flag is looked at every kStopCheckMs, also while the radio is silent;
    // curl_easy_perform would only look about once a second.
    CURLcode code = CURLE_OK;
    {
        Attached attached(multi.get(), h);
        if (!attached.ok())
            return std::unexpected(TransportError{"FAILED_INIT", curl_easy_strerror(CURLE_FAILED_INIT)});
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0)
                break;
            if (transfer.stopped())
                return stoppedError();
            curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMs, nullptr);
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == h)
                code = message->data.result;
    }

    if (transfer.tooLarge)
        return std::unexpected(
            TransportError{curlCodeName(CURLE_WRITE_ERROR),
                           "Response body larger than " + std::to_string(transfer.limit) + " bytes; transfer aborted"});
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.stopped())
        return stoppedError();
    if (code != CURLE_OK) {
        std::string message = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(code);
        return std::unexpected(TransportError{curlCodeName(code), std::move(message)});
    }
    return std::move(transfer.body);
}

} // namespace Velkor::Http

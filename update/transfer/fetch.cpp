/*
 * Downloads an https address into a string or a file, within a byte limit and time limits. Both
 * public functions point a Sink at their target and pass it to run, which sets up one libcurl
 * transfer and blocks until it ends. Meanwhile on_data stores the bytes and on_progress watches
 * the stop flag, both holding to the Sink's cap. run turns the outcome into a FetchResult, and on
 * failure the public functions discard partial output.
 */
#include "update/transfer/transfer.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace mv {

namespace {

// Shared by run and the two callbacks for one transfer. The caller sets text or file, run fills in
// max and stop, and got never exceeds max.
struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    std::int64_t got = 0;
    std::int64_t max = 0;
    bool too_big = false;
    const std::atomic<bool>* stop = nullptr;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    // Tested before storing: with max 100 and got 90, a chunk of 20 is dropped whole, while a
    // chunk of 10 still fits.
    if (s->got + static_cast<std::int64_t>(len) > s->max) {
        s->too_big = true;
        return 0;  // ends the transfer with a write error
    }
    s->got += static_cast<std::int64_t>(len);
    if (s->text) s->text->append(data, len);
    if (s->file && std::fwrite(data, 1, len, s->file) != len) return 0;
    return len;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<Sink*>(user);
    if (s->stop && s->stop->load()) return 1;
    // A declared length beyond the cap ends it before a single byte is stored.
    if (dltotal > s->max) {
        s->too_big = true;
        return 1;
    }
    return 0;
}

std::string curl_error_text(CURLcode rc, long status) {
    switch (rc) {
        case CURLE_HTTP_RETURNED_ERROR: return "Server antwortet " + std::to_string(status);
        case CURLE_OPERATION_TIMEDOUT: return "Zeit\u00fcberschreitung";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return "Server nicht erreichbar";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return "Zertifikat nicht vertrauensw\u00fcrdig";
        case CURLE_UNSUPPORTED_PROTOCOL: return "nur https erlaubt";
        case CURLE_TOO_MANY_REDIRECTS: return "zu viele Weiterleitungen";
        default: return std::string("Download fehlgeschlagen (") + curl_easy_strerror(rc) + ")";
    }
}

FetchResult run(const std::string& url, const FetchOptions& opt, Sink& sink) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult res;
    if (url.rfind("https://", 0) != 0) {
        res.error = "nur https erlaubt";
        return res;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        res.error = "Download fehlgeschlagen";
        return res;
    }
    sink.max = opt.limits.max_bytes;
    sink.stop = opt.stop;
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opt.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above fail the transfer; otherwise the server's error page would be
    // stored as the download.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, opt.limits.connect_timeout_s);
    // Zero means no overall limit, which leaves the idle check below to end a stalled transfer.
    if (opt.limits.total_timeout_s > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, opt.limits.total_timeout_s);
    // Under one byte a second for the idle time counts as stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, opt.limits.idle_timeout_s);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // libcurl calls the progress function only when this is off, and cancelling depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Morvath-Update");
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Has to come before the abort check: on_progress returns 1 for an oversized download and for
    // a stop alike, and only too_big tells them apart.
    if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
        res.error = "Download zu gro\u00df";
        return res;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        res.error = "abgebrochen";
        return res;
    }
    if (rc != CURLE_OK) {
        res.error = curl_error_text(rc, status);
        return res;
    }
    res.ok = true;
    return res;
}

}  // namespace

namespace transfer {

FetchResult fetch_text(const std::string& url, const FetchOptions& opt, std::string& out) {
    out.clear();
    Sink sink;
    sink.text = &out;
    FetchResult r = run(url, opt, sink);
    if (!r.ok) out.clear();
    return r;
}

FetchResult fetch_file(const std::string& url, const FetchOptions& opt, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {false, "Datei nicht schreibbar"};
    Sink sink;
    sink.file = f;
    FetchResult r = run(url, opt, sink);
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
    // good transfer. An earlier error is kept, and the file is closed before it is removed.
    if (std::fclose(f) != 0 && r.ok) r = {false, "Datei nicht schreibbar"};
    if (!r.ok) std::remove(path.c_str());
    return r;
}

}  // namespace transfer

}  // namespace mv

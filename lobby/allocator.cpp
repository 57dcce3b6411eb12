#include "lobby/allocator.h"

#include <fstream>

#include <curl/curl.h>

#include "base/json_text.h"
#include "lobby/input.h"

namespace mv {

namespace {

// The label the orchestrator puts on every server of a fleet; the request selects by it.
constexpr const char* FLEET_LABEL = "agones.dev/fleet";
constexpr std::size_t MAX_ANSWER = 64 * 1024;

std::string env_text(const EnvLookup& get, const char* name) {
    const char* v = get(name);
    return v ? std::string(v) : std::string();
}

// A Kubernetes object name as a label value allows it: lower-case letters, digits and inner
// hyphens, at most 63.
bool k8s_name(const std::string& s) {
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool readable(const std::string& path) { return std::ifstream(path).good(); }

// Letters, digits, dots, hyphens and colons: a host name, an IPv4 or an IPv6 address.
bool plain_host(const std::string& s) {
    if (s.empty() || s.size() > 253) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':'))
            return false;
    return true;
}

std::string peer_line(const std::string& s) { return flatten_controls(utf8_cut(s, 200)); }

struct Sink {
    std::string body;
    bool too_long = false;
};

// libcurl may call this several times for one answer. Returning a count other than size * n makes
// it abort with a write error; too_long records that the limit was the cause. The check comes
// before the append, so body never exceeds MAX_ANSWER.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* p) {
    Sink& sink = *static_cast<Sink*>(p);
    if (sink.body.size() + size * n > MAX_ANSWER) {
        sink.too_long = true;
        return 0;
    }
    sink.body.append(data, size * n);
    return size * n;
}

// A nonzero return makes libcurl abort the transfer, which is how the destructor's cut flag
// reaches a running request.
int on_progress(void* cut, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cut)->load() ? 1 : 0;
}

// The allocator's own words on a refusal, when it gave any.
std::string refusal_reason(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    if (j.is_object())
        for (const char* key : {"message", "error"})
            if (auto it = j.find(key); it != j.end() && it->is_string()) return peer_line(it->get<std::string>());
    return {};
}

}  // namespace

// mu guards finished, url and err. cut is atomic because the progress callback reads it without
// taking the lock.
struct Allocation::Outcome {
    std::mutex mu;
    bool finished = false;
    std::string url, err;
    std::atomic<bool> cut{false};
};

void read_allocator_config(const EnvLookup& get, AllocatorConfig& cfg, std::vector<std::string>& errors) {
    cfg.url = env_text(get, "MORVATH_ALLOCATOR_URL");
    cfg.ca = env_text(get, "MORVATH_ALLOCATOR_CA");
    cfg.cert = env_text(get, "MORVATH_ALLOCATOR_CERT");
    cfg.key = env_text(get, "MORVATH_ALLOCATOR_KEY");
    cfg.fleet = env_text(get, "MORVATH_ALLOCATOR_FLEET");
    if (std::string ns = env_text(get, "MORVATH_ALLOCATOR_NAMESPACE"); !ns.empty()) cfg.ns = ns;
    if (cfg.url.empty()) {
        // Without a URL the allocator is off and the remaining checks are skipped, but a leftover
        // certificate, key or fleet setting counts as a mistake. A namespace alone does not.
        if (!cfg.ca.empty() || !cfg.cert.empty() || !cfg.key.empty() || !cfg.fleet.empty())
            errors.push_back("MORVATH_ALLOCATOR_URL fehlt (die übrigen MORVATH_ALLOCATOR_* sind gesetzt)");
        return;
    }
    while (!cfg.url.empty() && cfg.url.back() == '/') cfg.url.pop_back();
    if (cfg.url.rfind("https://", 0) != 0 || cfg.url.size() <= 8 ||
        cfg.url.find_first_of(" \t\r\n") != std::string::npos)
        errors.push_back("MORVATH_ALLOCATOR_URL muss eine https://-Adresse sein");
    const std::pair<const char*, const std::string*> files[] = {
        {"MORVATH_ALLOCATOR_CA", &cfg.ca}, {"MORVATH_ALLOCATOR_CERT", &cfg.cert}, {"MORVATH_ALLOCATOR_KEY", &cfg.key}};
    for (const auto& [name, path] : files) {
        if (path->empty()) errors.push_back(std::string(name) + " fehlt (der Zuteiler spricht nur gegenseitiges TLS)");
        else if (!readable(*path)) errors.push_back(std::string(name) + ": Datei nicht lesbar: " + *path);
    }
    if (!k8s_name(cfg.fleet))
        errors.push_back("MORVATH_ALLOCATOR_FLEET braucht den Namen der Flotte (a–z, 0–9, -; höchstens 63 Zeichen)");
    if (!k8s_name(cfg.ns)) errors.push_back("MORVATH_ALLOCATOR_NAMESPACE ist kein gültiger Namensraum: " + cfg.ns);
}

std::string allocation_request(const AllocatorConfig& cfg) {
    Json selector = {{"matchLabels", {{FLEET_LABEL, cfg.fleet}}}};
    return Json{{"namespace", cfg.ns}, {"gameServerSelectors", Json::array({selector})}}.dump();
}

std::string allocation_url(const std::string& body, std::string& err) {
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object()) {
        err = "Antwort des Zuteilers ist kein JSON-Objekt";
        return {};
    }
    auto addr = j.find("address");
    if (addr == j.end() || !addr->is_string() || !plain_host(addr->get<std::string>())) {
        err = "Antwort des Zuteilers ohne gültige Adresse";
        return {};
    }
    // The server's port is the one named "default", else the only one it has.
    const Json* port = nullptr;
    if (auto ports = j.find("ports"); ports != j.end() && ports->is_array()) {
        // value() with a default avoids an exception for an entry without a name. If several are
        // called "default", the last one is used.
        for (const Json& p : *ports)
            if (p.is_object() && p.value("name", Json()).is_string() && p["name"] == "default") port = &p;
        if (!port && ports->size() == 1) port = &ports->front();
    }
    const Json* number = port && port->is_object() && port->contains("port") ? &(*port)["port"] : nullptr;
    // The range is tested on the JSON number itself, so a huge integer is refused before get<int>
    // could truncate it.
    if (!number || !number->is_number_integer() || *number < 1 || *number > 65535) {
        err = "Antwort des Zuteilers ohne gültigen Port";
        return {};
    }
    std::string host = addr->get<std::string>();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string url = "ws://" + host + ":" + std::to_string(number->get<int>());
    if (!parse_ws_url(url)) {
        err = "Antwort des Zuteilers ohne gültige Adresse";
        return {};
    }
    return url;
}

Allocation::Allocation(const AllocatorConfig& cfg) : out_(std::make_shared<Outcome>()) {
    thread_ = std::thread([cfg, out = out_] {
        static std::once_flag init;
        // curl_global_init must come before the first handle, and several allocations may start at
        // once; call_once makes the other threads wait until it is done.
        std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        const std::string url = cfg.url + "/gameserverallocation";
        const std::string request = allocation_request(cfg);
        Sink sink;
        // Keeps this failure value if no handle can be created, so that case ends in the error
        // branch below.
        CURLcode rc = CURLE_FAILED_INIT;
        long status = 0;
        if (CURL* c = curl_easy_init()) {
            curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(c, CURLOPT_CAINFO, cfg.ca.c_str());
            curl_easy_setopt(c, CURLOPT_SSLCERT, cfg.cert.c_str());
            curl_easy_setopt(c, CURLOPT_SSLKEY, cfg.key.c_str());
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.c_str());
            // Keeps libcurl from using signals for timeouts, which does not work reliably in a
            // process with several threads.
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, cfg.timeout_ms);
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, cfg.timeout_ms);
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, &out->cut);
            curl_easy_setopt(c, CURLOPT_USERAGENT, "morvath-lobby");
            rc = curl_easy_perform(c);
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            curl_slist_free_all(headers);
            curl_easy_cleanup(c);
        }
        std::string got, err;
        // Checked before rc, because the abort in collect also leaves an error in rc and would
        // otherwise be reported as an unreachable allocator.
        if (sink.too_long) {
            err = "Antwort des Zuteilers zu lang";
        } else if (rc != CURLE_OK) {
            err = std::string("Zuteiler nicht erreichbar: ") + curl_easy_strerror(rc);
        } else if (status < 200 || status > 299) {
            std::string why = refusal_reason(sink.body);
            err = "Zuteiler antwortet HTTP " + std::to_string(status) + (why.empty() ? "" : ": " + why);
        } else {
            got = allocation_url(sink.body, err);
        }
        // Locked only to publish the result, so done never waits for the network.
        std::lock_guard lock(out->mu);
        out->url = std::move(got);
        out->err = std::move(err);
        out->finished = true;
    });
}

// Setting cut first lets a running transfer end early; join then waits for the thread to return.
// Destroying a std::thread that is still joinable would terminate the process.
Allocation::~Allocation() {
    out_->cut = true;
    thread_.join();
}

// Copies the result, so asking again after true gives the same answer.
bool Allocation::done(std::string& url, std::string& err) {
    std::lock_guard lock(out_->mu);
    if (!out_->finished) return false;
    url = out_->url;
    err = out_->err;
    return true;
}

}  // namespace mv

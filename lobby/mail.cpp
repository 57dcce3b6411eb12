/*
 * Turns a mail into message text and delivers it over SMTP or as a file, away from the caller's
 * thread. send puts a copy in the queue and wakes worker, which hands one mail at a time to
 * deliver; both routes there build their text with format_mail. mu_ guards queue_, busy_ and
 * stop_, while cfg_ stays as the constructor left it.
 */
#include "lobby/mail.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <sodium.h>

#include "base/files.h"
#include "lobby/console.h"
#include "lobby/secrets.h"

namespace mv {

namespace {

// The encoded length includes the closing NUL: 3 bytes need 5, four characters and the NUL. The
// resize cuts the string at that NUL.
std::string base64(std::string_view text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

// Header values may only be printable ASCII; anything else goes into an encoded word.
std::string header_text(std::string_view text) {
    // The cast matters where char is signed, as UTF-8 bytes above 0x7F would be negative there.
    // Line breaks fall under 0x20, so a subject holding one is encoded whole and can't begin
    // another header line.
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) return "=?UTF-8?B?" + base64(text) + "?=";
    }
    return std::string(text);
}

// Dropping each CR first makes "a\nb" and "a\r\nb" come out alike, with no CR doubled. A lone CR
// vanishes.
std::string crlf_lines(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

// The names come from tables because strftime would follow the locale. 0 gives "Thu, 01 Jan 1970
// 00:00:00 +0000"; gmtime_r is what makes the fixed offset true.
std::string rfc_date(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", DAYS[tm.tm_wday], tm.tm_mday,
                  MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

struct Upload {
    std::string_view data;
    std::size_t pos = 0;
};

// libcurl calls this until it returns 0, which ends the upload. With 100 bytes and room for 64 it
// returns 64, then 36, then 0.
size_t read_upload(char* buf, size_t size, size_t n, void* user) {
    auto* up = static_cast<Upload*>(user);
    std::size_t want = size * n;
    std::size_t left = up->data.size() - up->pos;
    std::size_t k = want < left ? want : left;
    std::memcpy(buf, up->data.data() + up->pos, k);
    up->pos += k;
    return k;
}

bool send_smtp(const MailConfig& cfg, const Mail& mail, std::string& err) {
    std::string text = format_mail(mail, cfg.from, static_cast<std::int64_t>(std::time(nullptr)), random_hex(12));
    CURL* c = curl_easy_init();
    if (!c) {
        err = "curl_easy_init";
        return false;
    }
    std::string from = "<" + bare_address(cfg.from) + ">";
    std::string to = "<" + mail.to + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    // up only views text, and libcurl keeps just the pointers to up and rcpt, so all three must
    // outlive curl_easy_perform.
    Upload up{text};
    curl_easy_setopt(c, CURLOPT_URL, cfg.smtp_url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#endif
    if (!cfg.smtp_user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, cfg.smtp_user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, cfg.smtp_pass.c_str());
    }
    // With credentials the connection must be encrypted; a server that offers no STARTTLS gets
    // no password. Without credentials (a relay on the same host) encryption is taken if offered.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(cfg.smtp_user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // This runs on the worker thread, where libcurl's signal-based timeouts would disturb the rest
    // of the process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // Limits the whole transfer, and with it how long a stuck server can hold up later mails or
    // the join in ~Mailer.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) err = curl_easy_strerror(rc);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

}  // namespace

// Takes the first "<" and the last ">"; the order check keeps the unsigned length from wrapping,
// and text with the two reversed comes back whole.
std::string bare_address(const std::string& from) {
    auto lt = from.find('<');
    auto gt = from.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) return from.substr(lt + 1, gt - lt - 1);
    return from;
}

std::string format_mail(const Mail& mail, const std::string& from, std::int64_t unix_seconds, const std::string& id) {
    std::string domain = bare_address(from);
    auto at = domain.find('@');
    domain = at == std::string::npos ? "morvath-lobby" : domain.substr(at + 1);
    std::string out;
    out += "From: " + from + "\r\n";
    out += "To: <" + mail.to + ">\r\n";
    out += "Subject: " + header_text(mail.subject) + "\r\n";
    out += "Date: " + rfc_date(unix_seconds) + "\r\n";
    out += "Message-ID: <" + id + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    out += crlf_lines(mail.body);
    // Covers a body without a final line break. An empty body needs nothing, as the blank line
    // after the headers already ends in CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

// curl_global_init must run before the worker uses libcurl. With mail off no thread exists, which
// is why the destructor asks joinable().
Mailer::Mailer(MailConfig cfg) : cfg_(std::move(cfg)) {
    if (!cfg_.enabled()) return;
    if (cfg_.smtp()) curl_global_init(CURL_GLOBAL_DEFAULT);
    thread_ = std::thread([this] { worker(); });
}

Mailer::~Mailer() {
    {
        // stop_ is set under the lock so that the worker can't miss it between testing its
        // condition and going to sleep.
        std::lock_guard lock(mu_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Mailer::send(const Mail& mail) {
    if (!cfg_.enabled()) return false;
    {
        std::lock_guard lock(mu_);
        // A mail server that is down must not let the queue grow without bound.
        if (queue_.size() >= 1000) return false;
        queue_.push_back(mail);
    }
    cv_.notify_one();
    return true;
}

void Mailer::flush() {
    std::unique_lock lock(mu_);
    // An empty queue isn't enough: the last mail has left it while still being delivered, and
    // busy_ covers that time.
    idle_cv_.wait(lock, [&] { return stop_ || (queue_.empty() && !busy_); });
}

bool Mailer::deliver(const Mail& mail) {
    if (cfg_.smtp()) {
        std::string err;
        if (send_smtp(cfg_, mail, err)) return true;
        lobby_say("Mail-Versand fehlgeschlagen: " + err);
        return false;
    }
    // The random part keeps mails written within the same second apart.
    std::string name = cfg_.dir + "/" + std::to_string(std::time(nullptr)) + "-" + random_hex(6) + ".eml";
    std::string from = cfg_.from.empty() ? "Morvath <morvath@localhost>" : cfg_.from;
    if (!write_file_private(name, format_mail(mail, from, static_cast<std::int64_t>(std::time(nullptr)), random_hex(12)))) {
        lobby_say("Mail konnte nicht in " + cfg_.dir + " geschrieben werden");
        return false;
    }
    return true;
}

void Mailer::worker() {
    for (;;) {
        Mail mail;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            mail = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop, so flush can't see an empty queue and an idle
            // worker while a mail is in hand. The lock is released before deliver, so send doesn't
            // wait for a slow server.
            busy_ = true;
        }
        deliver(mail);
        {
            std::lock_guard lock(mu_);
            busy_ = false;
        }
        idle_cv_.notify_all();
    }
}

}  // namespace mv

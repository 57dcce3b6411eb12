#pragma once
// E-mail for verification and reset codes: through an SMTP server, as .eml files in a folder
// (small self-hosted servers, tests), or not at all.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace mv {

struct MailConfig {
    std::string smtp_url;  // smtp://host[:port] or smtps://host[:port]
    std::string smtp_user;
    std::string smtp_pass;
    std::string from;      // "Name <address>" or a bare address
    std::string dir;       // .eml files when no SMTP server is set

    bool smtp() const { return !smtp_url.empty(); }
    bool enabled() const { return smtp() || !dir.empty(); }
};

struct Mail {
    std::string to;  // checked by email_ok before it gets here
    std::string subject;
    std::string body;
};

// The whole message as it goes over the wire: headers with CRLF line ends, UTF-8 text body.
std::string format_mail(const Mail& mail, const std::string& from, std::int64_t unix_seconds, const std::string& id);
// The address inside "Name <address>", or the text itself.
std::string bare_address(const std::string& from);

class Mailer {
public:
    explicit Mailer(MailConfig cfg);
    ~Mailer();  // lets a mail in flight finish, drops the rest
    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;

    // Folder mode writes before returning (false when it cannot); SMTP mode queues the mail for
    // a background thread, because a slow mail server must not stall every player, and reports
    // delivery failures on the console only.
    bool send(const Mail& mail);
    const MailConfig& config() const { return cfg_; }

private:
    void worker();

    MailConfig cfg_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Mail> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace mv

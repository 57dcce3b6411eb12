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

    // Queues the mail for a background thread, in folder mode as through SMTP: a slow mail
    // server must not stall every player, and an answer must not take longer when a mail goes
    // out than when none does (that would tell who has an account). Delivery failures are
    // reported on the console only; false when the queue is full or mail is off.
    bool send(const Mail& mail);
    // Waits until every queued mail is delivered or given up.
    void flush();
    const MailConfig& config() const { return cfg_; }

private:
    void worker();
    bool deliver(const Mail& mail);

    MailConfig cfg_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    bool busy_ = false;
    std::deque<Mail> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace mv

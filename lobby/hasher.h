#pragma once
// Argon2id off the service thread: one password check takes a good tenth of a second, and the
// service thread also relays every running match's game messages. A job's work runs on the
// worker; its continuation runs back on the service thread.
//
// The queue is shared fairly: jobs wait per source (the address that asked), and the worker
// takes one job from each waiting source in turn, so a crowd of requests from one address
// delays an honest login by at most one job per busy address. One source holds only a few
// places, and registrations, resets and deletions together only half of them: logins always
// keep room.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv {

enum class HashKind { login, other };

class Hasher {
public:
    Hasher();
    ~Hasher();  // drops waiting jobs, lets the running one finish
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // False when the queue, the source's share or the kind's share is full: a crowd is refused
    // rather than queued for minutes.
    bool submit(const std::string& source, HashKind kind, std::function<void()> work, std::function<void()> done);
    // Continuations of finished jobs, in the order they finished. With `wait`, first waits until
    // every job submitted so far has finished.
    std::vector<std::function<void()>> take_done(bool wait);
    // Called on the worker after each finished job (set before submitting any).
    void set_on_done(std::function<void()> fn) { on_done_ = std::move(fn); }

    static constexpr std::size_t MAX_WAITING = 32;
    static constexpr std::size_t MAX_OTHER_WAITING = MAX_WAITING / 2;
    static constexpr std::size_t MAX_WAITING_PER_SOURCE = 4;

private:
    struct Job {
        HashKind kind = HashKind::login;
        std::function<void()> work;
        std::function<void()> done;
    };
    void worker();

    std::mutex mu_;
    std::condition_variable cv_;       // work for the worker
    std::condition_variable idle_cv_;  // the worker ran out of work
    std::map<std::string, std::deque<Job>> waiting_;
    std::deque<std::string> turns_;    // sources with waiting jobs, next first
    std::size_t count_ = 0;
    std::size_t other_ = 0;
    std::vector<std::function<void()>> done_;
    bool busy_ = false;
    bool stop_ = false;
    std::function<void()> on_done_;
    std::thread thread_;
};

}  // namespace mv

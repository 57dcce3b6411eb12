#pragma once
// Argon2id off the service thread: one password check takes a good tenth of a second, and the
// service thread also relays every running match's game messages. A job's work runs on the
// worker; its continuation runs back on the service thread, in the order the jobs came.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mv {

class Hasher {
public:
    Hasher();
    ~Hasher();  // drops waiting jobs, lets the running one finish
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // False when too many jobs wait already: a crowd of logins is refused rather than queued
    // for minutes.
    bool submit(std::function<void()> work, std::function<void()> done);
    // Continuations of finished jobs, oldest first. With `wait`, first waits until every job
    // submitted so far has finished.
    std::vector<std::function<void()>> take_done(bool wait);

    static constexpr std::size_t MAX_WAITING = 32;

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    void worker();

    std::mutex mu_;
    std::condition_variable cv_;       // work for the worker
    std::condition_variable idle_cv_;  // the worker ran out of work
    std::deque<Job> waiting_;
    std::vector<std::function<void()>> done_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace mv

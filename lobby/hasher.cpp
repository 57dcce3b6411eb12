#include "lobby/hasher.h"

namespace mv {

Hasher::Hasher() : thread_([this] { worker(); }) {}

Hasher::~Hasher() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        waiting_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

bool Hasher::submit(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(mu_);
        if (waiting_.size() >= MAX_WAITING) return false;
        waiting_.push_back({std::move(work), std::move(done)});
    }
    cv_.notify_one();
    return true;
}

std::vector<std::function<void()>> Hasher::take_done(bool wait) {
    std::unique_lock lock(mu_);
    if (wait) idle_cv_.wait(lock, [&] { return waiting_.empty() && !busy_; });
    std::vector<std::function<void()>> out;
    out.swap(done_);
    return out;
}

void Hasher::worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
            if (stop_) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            busy_ = true;
        }
        try {
            job.work();
        } catch (...) {
            // The continuation finds no result and answers with a refusal.
        }
        {
            std::lock_guard lock(mu_);
            done_.push_back(std::move(job.done));
            busy_ = false;
        }
        idle_cv_.notify_all();
    }
}

}  // namespace mv

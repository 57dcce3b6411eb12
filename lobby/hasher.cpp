/*
 * Runs submitted jobs one at a time on a single worker thread and collects their continuations for
 * another thread to fetch through take_done(). mu_ guards the queues, counters and flags, but is
 * released while a job's work or on_done_ runs, so submit() never waits for a hash.
 */
#include "lobby/hasher.h"

namespace mv {

Hasher::Hasher() : thread_([this] { worker(); }) {}

Hasher::~Hasher() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        waiting_.clear();
        turns_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

bool Hasher::submit(const std::string& source, HashKind kind, std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(mu_);
        if (count_ >= MAX_WAITING) return false;
        if (kind == HashKind::other && other_ >= MAX_OTHER_WAITING) return false;
        // This lookup creates the entry, but a refusal below needs a full queue, so no empty one
        // is left behind.
        auto& queue = waiting_[source];
        if (queue.size() >= MAX_WAITING_PER_SOURCE) return false;
        if (queue.empty()) turns_.push_back(source);
        queue.push_back({kind, std::move(work), std::move(done)});
        ++count_;
        if (kind == HashKind::other) ++other_;
    }
    cv_.notify_one();
    return true;
}

std::vector<std::function<void()>> Hasher::take_done(bool wait) {
    std::unique_lock lock(mu_);
    // count_ drops before a job runs, so busy_ must cover the running one.
    if (wait) idle_cv_.wait(lock, [&] { return count_ == 0 && !busy_; });
    std::vector<std::function<void()>> out;
    out.swap(done_);
    return out;
}

void Hasher::worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || !turns_.empty(); });
            if (stop_) return;
            std::string source = std::move(turns_.front());
            turns_.pop_front();
            auto it = waiting_.find(source);
            job = std::move(it->second.front());
            it->second.pop_front();
            // With a1, a2 waiting for A and b1 for B, the order is a1, b1, a2.
            if (it->second.empty()) waiting_.erase(it);
            else turns_.push_back(std::move(source));
            --count_;
            if (job.kind == HashKind::other) --other_;
            busy_ = true;
        }
        try {
            job.work();
        } catch (...) {
            // The continuation finds no result and answers with a refusal.
        }
        {
            std::lock_guard lock(mu_);
            // One lock covers both changes, so a waiter that sees the worker idle also finds this
            // continuation.
            done_.push_back(std::move(job.done));
            busy_ = false;
        }
        idle_cv_.notify_all();
        if (on_done_) on_done_();
    }
}

}  // namespace mv

#pragma once
// The memory that request bodies may take in the whole process at once. Every body being
// received (and then handled) holds a claim on the budget - its announced length at once, or what
// has arrived so far when no length was announced - and gives it back when the request ends. A
// body for which there is no room is turned away (503) instead of growing the process, so many
// slow or large uploads together cannot run its memory up.

#include <atomic>
#include <cstddef>

namespace kelvaran::http {

class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : limit_(limit) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // The part of the budget one request body holds; given back when the claim ends.
    class Claim {
    public:
        explicit Claim(BodyBudget& budget) : budget_(&budget) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { release(); }

        // Makes the claim cover at least `bytes` in all; false, leaving it as it was, when the
        // budget has no room for the rest.
        bool cover(std::size_t bytes);
        // Gives the whole claim back.
        void release();
        std::size_t bytes() const { return bytes_; }

    private:
        BodyBudget* budget_;
        std::size_t bytes_ = 0;
    };

    std::size_t limit() const { return limit_; }
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace kelvaran::http

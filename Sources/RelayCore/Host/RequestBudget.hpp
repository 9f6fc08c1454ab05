#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace RelayCore {

// What the phones' requests may hold of the desktop's memory, counted from a request's first
// byte until its answer ends: a bound for the requests of one connection and one for all of
// them together, so that requests nobody finishes cannot take that memory. Thread-safe.
class RequestBudget {
    struct State;

public:
    class Account;

    // The bytes of one request; given back when it goes.
    class Charge {
    public:
        explicit Charge(std::shared_ptr<Account> account) : account_(std::move(account)) {}
        ~Charge() { release(); }
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;

        // Takes `bytes` more; false, taking nothing, when that would pass a bound.
        bool grow(std::size_t bytes);
        // Gives everything back now.
        void release();

    private:
        std::shared_ptr<Account> account_;
        std::size_t bytes_ = 0;
    };

    // One connection's part of the budget.
    class Account {
    public:
        explicit Account(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Account() { close(); }
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // The connection has ended: all it holds is given back at once (its requests end
        // meanwhile), and its requests take nothing more.
        void close();

    private:
        friend class Charge;
        std::shared_ptr<State> state_;
        // Guarded by the state's mutex.
        std::size_t used_ = 0;
        bool closed_ = false;
    };

    RequestBudget(std::size_t hostBytes, std::size_t connectionBytes);

    std::shared_ptr<Account> openAccount() const;

private:
    struct State {
        std::size_t hostBytes;
        std::size_t connectionBytes;
        std::mutex mutex; // guards `used` and every account's
        std::size_t used = 0;
    };

    std::shared_ptr<State> state_;
};

} // namespace RelayCore

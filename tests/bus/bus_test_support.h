#pragma once

// Listeners and payloads that let the bus tests see what the dispatcher did.

#include "bus/message_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bus_testing {

// A code no production poster uses; the tests post it to learn that the queue has drained.
inline constexpr unsigned kMarker = 7;

// How long a test waits for the bus before it fails, naming what it waited for.
inline constexpr std::chrono::seconds kWaitLimit{10};

inline std::string CodeName(unsigned code)
{
    if (code == kMarker) {
        return "marker";
    }
    const std::string name = velorina::MessageName(code);
    return name.empty() ? std::to_string(code) : name;
}

// What every listener saw, in delivery order.
class DeliveryLog
{
public:
    struct Entry
    {
        std::string listener;
        unsigned code;
        bool operator==(const Entry&) const = default;
        friend void PrintTo(const Entry& e, std::ostream* out)
        {
            *out << "{" << e.listener << ", " << CodeName(e.code) << "}";
        }
    };

    void Add(std::string listener, unsigned code)
    {
        const std::lock_guard lock(mutex_);
        entries_.push_back({std::move(listener), code});
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    // Waits until the listener has seen the code; false, with a test failure saying what it
    // waited for, after kWaitLimit.
    bool WaitFor(const std::string& listener, unsigned code)
    {
        std::unique_lock lock(mutex_);
        const bool seen = changed_.wait_for(lock, kWaitLimit, [&] {
            for (const Entry& e : entries_) {
                if (e.listener == listener && e.code == code) {
                    return true;
                }
            }
            return false;
        });
        if (!seen) {
            ADD_FAILURE() << "listener " << listener << " did not see " << CodeName(code)
                          << " within " << kWaitLimit.count() << " s";
        }
        return seen;
    }
    std::vector<Entry> Entries()
    {
        const std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::thread::id> Threads()
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::vector<std::thread::id> threads_;
};

// Logs each message it receives, then runs its hook.
class Recorder : public velorina::IListener
{
public:
    Recorder(std::string name, DeliveryLog& log) : name_(std::move(name)), log_(log) {}
    void OnMessage(unsigned code, const velorina::MessagePayload* payload) override
    {
        log_.Add(name_, code);
        if (hook) {
            hook(code, payload);
        }
    }
    std::function<void(unsigned, const velorina::MessagePayload*)> hook;

private:
    std::string name_;
    DeliveryLog& log_;
};

// A payload that counts its destruction.
class ObservedPayload : public velorina::MessagePayload
{
public:
    explicit ObservedPayload(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ObservedPayload(const ObservedPayload&) = delete;
    ObservedPayload& operator=(const ObservedPayload&) = delete;
    ~ObservedPayload() override { destroyed_.fetch_add(1); }

private:
    std::atomic<int>& destroyed_;
};

// Holds the dispatcher inside a handler until Open is called.
class Gate
{
public:
    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits for Open; false, with a test failure, after kWaitLimit.
    bool Wait(const char* what = "the gate to open")
    {
        std::unique_lock lock(mutex_);
        const bool opened = changed_.wait_for(lock, kWaitLimit, [&] { return open_; });
        if (!opened) {
            ADD_FAILURE() << "timed out waiting for " << what;
        }
        return opened;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace bus_testing

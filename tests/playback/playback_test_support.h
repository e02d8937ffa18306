#pragma once

// A listener that records what the bus delivered, for the playback tests.

#include "bus/message_bus.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace playback_testing {

// Code that no production poster uses: the tests post it to run a probe on the dispatcher.
inline constexpr unsigned kProbe = 7;

struct Delivered
{
    unsigned code = 0;
    float position = 0.0F;
    int index = 0;
    float rate = 0.0F;
    float brightness = 0.0F;
};

// Records every message, and on kProbe runs the probes queued with Probe().
class BusRecorder : public velorina::IListener
{
public:
    void OnMessage(unsigned code, const velorina::MessagePayload* payload) override
    {
        std::vector<std::function<void()>> probes;
        {
            const std::lock_guard lock(mutex_);
            Delivered d;
            d.code = code;
            if (payload != nullptr) {
                d.position = payload->position;
                d.index = payload->index;
                d.rate = payload->rate;
                d.brightness = payload->brightness;
            }
            delivered_.push_back(d);
            if (code == kProbe) {
                probes.swap(probes_);
            }
        }
        for (auto& p : probes) {
            p();
        }
    }

    // Queues fn to run on the dispatcher at the next kProbe.
    void Probe(std::function<void()> fn)
    {
        const std::lock_guard lock(mutex_);
        probes_.push_back(std::move(fn));
    }

    std::vector<Delivered> Since(std::size_t mark) const
    {
        const std::lock_guard lock(mutex_);
        if (mark >= delivered_.size()) {
            return {};
        }
        return {delivered_.begin() + static_cast<std::ptrdiff_t>(mark), delivered_.end()};
    }
    std::vector<unsigned> CodesSince(std::size_t mark) const
    {
        std::vector<unsigned> codes;
        for (const Delivered& d : Since(mark)) {
            if (d.code != kProbe) {
                codes.push_back(d.code);
            }
        }
        return codes;
    }
    std::size_t Mark() const
    {
        const std::lock_guard lock(mutex_);
        return delivered_.size();
    }
    // Where the first delivery of code at or after mark is; the end when there is none.
    std::size_t IndexOf(unsigned code, std::size_t mark) const
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = mark; i < delivered_.size(); ++i) {
            if (delivered_[i].code == code) {
                return i;
            }
        }
        return delivered_.size();
    }
    bool SeenSince(std::size_t mark, unsigned code) const
    {
        for (const Delivered& d : Since(mark)) {
            if (d.code == code) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Delivered> delivered_;
    std::vector<std::function<void()>> probes_;
};

// The catalogue names of codes, so that a failed comparison reads "VIDEO_PLAY", not 2.
inline std::vector<std::string> Names(const std::vector<unsigned>& codes)
{
    std::vector<std::string> names;
    for (unsigned c : codes) {
        const std::string name = velorina::MessageName(c);
        names.push_back(c == kProbe ? "probe" : name.empty() ? std::to_string(c) : name);
    }
    return names;
}

// True when `wanted` occurs in `codes` in order, other codes in between allowed.
inline bool ContainsInOrder(const std::vector<unsigned>& codes, const std::vector<unsigned>& wanted)
{
    std::size_t w = 0;
    for (unsigned c : codes) {
        if (w < wanted.size() && c == wanted[w]) {
            ++w;
        }
    }
    return w == wanted.size();
}

} // namespace playback_testing

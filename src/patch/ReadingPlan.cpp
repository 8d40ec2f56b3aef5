/*
 * Hands out turns to read, device by device, under one mutex: enter finds the path's device, waits
 * until it is parallel or idle, and counts the turn in active. Timed reads given to
 * Turn::delivered add up in report, which settles a probing verdict once and for good. A turn's
 * end, a settled verdict and stop can each free a waiter, so each notifies changed_, and every
 * waiter then checks its own device again.
 */
#include "patch/ReadingPlan.h"

#include "platform/File.h"

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#ifdef RUS_READING_SEAM
namespace {
// 0: judged; otherwise 1 + the fixed Streams.
std::atomic<int> fixedVerdict{0};
} // namespace

void fixReadingVerdict(std::optional<Streams> streams)
{
    fixedVerdict.store(streams ? 1 + static_cast<int>(*streams) : 0);
}
#endif

ReadingPlan::ReadingPlan(DeviceQuery query, double fastRate, std::uint64_t probe)
    : query_(std::move(query))
    , fastRate_(fastRate)
    , probe_(probe)
{
}

// The reference stays valid while other paths add devices, because std::map never moves its
// elements; enter relies on this across its wait.
ReadingPlan::Device& ReadingPlan::deviceFor(const std::string& path, std::string& key)
{
    auto known = keys_.find(path);
    if (known != keys_.end()) {
        key = known->second;
        return devices_[key];
    }
    DeviceFacts facts = query_(path);
    key = facts.key;
    keys_[path] = key;
    // Paths with the same key share one Device; added keeps a later path from overwriting a
    // verdict already reached.
    auto [it, added] = devices_.try_emplace(key);
    if (added && facts.penalty == SeekPenalty::none)
        it->second.verdict = Verdict::parallel;
#ifdef RUS_READING_SEAM
    if (int fixed = fixedVerdict.load(); added && fixed != 0)
        it->second.verdict = static_cast<Streams>(fixed - 1) == Streams::parallel ? Verdict::parallel : Verdict::one;
#endif
    return it->second;
}

ReadingPlan::Turn ReadingPlan::enter(const std::string& path)
{
    std::unique_lock lock(mutex_);
    std::string key;
    Device& device = deviceFor(path, key);
    auto free = [&] { return device.verdict == Verdict::parallel || device.active == 0 || stopped_; };
    if (!free() && waitHook_) {
        // The hook runs unlocked, so the wait below tests the condition afresh and misses no turn
        // that ended meanwhile.
        lock.unlock();
        waitHook_();
        lock.lock();
    }
    changed_.wait(lock, free);
    // Counted even when parallel or stopped, since leave subtracts one for every turn.
    ++device.active;
    return Turn(this, key);
}

void ReadingPlan::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

Streams ReadingPlan::streamsFor(const std::string& path)
{
    std::lock_guard lock(mutex_);
    std::string key;
    return deviceFor(path, key).verdict == Verdict::parallel ? Streams::parallel : Streams::one;
}

void ReadingPlan::leave(const std::string& key)
{
    {
        std::lock_guard lock(mutex_);
        if (auto it = devices_.find(key); it != devices_.end())
            --it->second.active;
    }
    changed_.notify_all();
}

void ReadingPlan::report(const std::string& key, std::uint64_t bytes, double seconds)
{
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(key);
        if (it == devices_.end() || it->second.verdict != Verdict::probing)
            return;
        Device& device = it->second;
        if (device.verdict != Verdict::probing)
            return;
        device.probed += bytes;
        device.probeSeconds += seconds;
        if (device.probed < probe_)
            return;
        // With the defaults, 8 MiB in 0.02 s is about 419 MB/s, hence parallel; in 0.05 s it is
        // about 168 MB/s, hence one. Zero time counts as fast and avoids the division.
        bool fast = device.probeSeconds <= 0 || double(device.probed) / device.probeSeconds >= fastRate_;
        device.verdict = fast ? Verdict::parallel : Verdict::one;
    }
    changed_.notify_all();
}

ReadingPlan::Turn::Turn(Turn&& other) noexcept
    : plan_(other.plan_)
    , key_(std::move(other.key_))
{
    // Leaves the source without a plan, so its destructor does not end the turn a second time.
    other.plan_ = nullptr;
}

ReadingPlan::Turn& ReadingPlan::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        if (plan_)
            plan_->leave(key_);
        plan_ = std::exchange(other.plan_, nullptr);
        key_ = std::move(other.key_);
    }
    return *this;
}

ReadingPlan::Turn::~Turn()
{
    if (plan_)
        plan_->leave(key_);
}

void ReadingPlan::Turn::delivered(std::uint64_t bytes, double seconds)
{
    if (plan_)
        plan_->report(key_, bytes, seconds);
}

Streams ReadingPlan::judge(const std::string& path, Turn& turn)
{
    Streams now = streamsFor(path);
    if (now == Streams::parallel)
        return now;
    {
        std::lock_guard lock(mutex_);
        std::string key;
        // streamsFor answers one both for a settled device and for one still probing; only the
        // latter is worth timing.
        if (deviceFor(path, key).verdict != Verdict::probing)
            return now;
    }
    auto file = File::openRead(path);
    if (!file)
        return now;
    std::vector<std::byte> block(std::size_t{1} << 20);
    // A file shorter than the probe leaves the verdict open, but its bytes and time stay counted
    // towards it.
    for (std::uint64_t read = 0; read < probe_;) {
        auto start = std::chrono::steady_clock::now();
        auto n = file->read(block);
        if (!n || *n == 0)
            break;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        turn.delivered(*n, took.count());
        read += *n;
    }
    return streamsFor(path);
}

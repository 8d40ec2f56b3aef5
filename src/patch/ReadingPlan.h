// How one operation reads its files, device by device: on a device that seeks
// (a hard disk), one stream of reads at a time, so that two streams never make
// the head jump between them at every request; on one that does not (an SSD, an
// NVMe drive) or whose data is already in memory, as many streams at once as
// there are cores to use them.
//
// What the system says decides first (platform/Device.h). Where it says the
// device seeks, or cannot tell (a network share, a FUSE mount), the reading
// itself decides: the first stream on the device reads alone until it has
// delivered probeBytes, and if it delivered them faster than any hard disk can
// (fastBytesPerSecond), the device's data is in memory or on a device that does
// not seek, and streams go on in parallel; otherwise one at a time, for the rest
// of the operation. So a virtual machine whose disk reports itself as rotating
// but whose data sits in the page cache reads in parallel after its first few
// MiB.
//
// Threads: any thread may enter and report; a Turn belongs to the thread that
// entered and is released by its destructor. The plan must outlive its turns.
#pragma once

#include "platform/Device.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

enum class Streams { parallel, one };

#ifdef RUS_READING_SEAM
// A seam for the tests that must take both ways of reading on any machine,
// whatever device its temp folder lies on: every device that a plan meets from
// now on is read as `streams` says, from its first stream, without asking the
// system or timing a stream; nullopt gives the judgement back. Only test builds
// define RUS_READING_SEAM; the program always judges. Tests only; one thread,
// while no plan is in use.
void fixReadingVerdict(std::optional<Streams> streams);
#endif

// Above any hard disk's sustained rate (the fastest reach about 290 MB/s at
// the outer tracks); a SATA SSD delivers more.
inline constexpr double fastBytesPerSecond = 350e6;
inline constexpr std::uint64_t probeBytes = std::uint64_t{8} << 20;

class ReadingPlan {
public:
    using DeviceQuery = std::function<DeviceFacts(const std::string& path)>;

    // `query` and the two limits are for tests; the product keeps the defaults.
    explicit ReadingPlan(DeviceQuery query = deviceOf, double fastRate = fastBytesPerSecond,
                         std::uint64_t probe = probeBytes);
    ReadingPlan(const ReadingPlan&) = delete;
    ReadingPlan& operator=(const ReadingPlan&) = delete;

    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Ends this turn, if any, and takes over other's.
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();

        // Tells the plan that a read of this stream delivered `bytes` in
        // `seconds` (time spent in the read itself, not waiting for its buffer).
        void delivered(std::uint64_t bytes, double seconds);

    private:
        friend class ReadingPlan;
        Turn(ReadingPlan* plan, std::string key)
            : plan_(plan)
            , key_(std::move(key))
        {
        }
        ReadingPlan* plan_;
        std::string key_;
    };

    // Starts a stream of reads of the file at `path`: waits while the file's
    // device is read by another stream that must read alone.
    Turn enter(const std::string& path);

    // How the file's device is read, as far as the plan knows now: Streams::one
    // while it is still being judged.
    Streams streamsFor(const std::string& path);

    // How the file's device is read, judged now where it is still being judged:
    // the stream of `turn` (which must be on that device) reads up to the
    // probe's bytes from the file's start, timed, before the answer. For a
    // caller that must choose its order of reading before it reads; a read that
    // fails leaves the device to be judged by the reading after.
    Streams judge(const std::string& path, Turn& turn);

    // From now on no stream waits for its turn: for an owner that ends the
    // operation early and must join streams that would wait for turns that it
    // holds itself. Any thread.
    void stop();

    // For tests: called, without the plan's lock, each time enter begins to
    // wait for another stream's turn to end. Set before any stream enters.
    void onWait(std::function<void()> hook) { waitHook_ = std::move(hook); }

private:
    enum class Verdict { parallel, probing, one };
    struct Device {
        Verdict verdict = Verdict::probing;
        int active = 0;
        std::uint64_t probed = 0;
        double probeSeconds = 0;
    };

    Device& deviceFor(const std::string& path, std::string& key); // under mutex_
    void leave(const std::string& key);
    void report(const std::string& key, std::uint64_t bytes, double seconds);

    DeviceQuery query_;
    double fastRate_;
    std::uint64_t probe_;
    std::function<void()> waitHook_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Device> devices_;
    std::map<std::string, std::string> keys_; // path -> device key, asked once
    bool stopped_ = false;
};

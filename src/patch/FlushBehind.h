#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"
#include "base/StampTime.h"
#include "patch/RecordAhead.h"
#include "platform/File.h"

#include <memory>
#include <optional>
#include <string>

// Puts each patched runs archive on stable storage on a thread of its own while
// the calling thread goes on with the next archive: a flush waits for the disk,
// not for a core. One archive at a time is in flight. Only once its flush is done
// does the record learn the archive's "sha_new" (written with the next record).
// Destroying it joins the thread and nothing more: an archive still in flight then
// stays out of the record's "sha", which only ever makes the set claim less.
class FlushBehind {
public:
    explicit FlushBehind(std::optional<RecordAhead>& ahead)
        : ahead_(ahead)
    {
    }
    ~FlushBehind() = default;
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // Waits for the archive handed over before (its error comes back, and this
    // one is not taken), then flushes, closes and stamps this one behind the
    // caller's back; `key` is the record's name for it, empty when the record
    // does not name it.
    Result<> hand(File archive, std::string path, std::string key, std::string shaNew)
    {
        TRY(wait());
        flight_ = std::make_unique<Flight>(std::move(archive), std::move(path), std::move(key), std::move(shaNew));
#ifdef RUS_DISK_STOPS
        // The tests that stop at the k-th disk change need every change in one
        // fixed order: there the flush runs here, and only the record's lag stays.
        flight_->land();
#else
        // With no thread to spare, the flush runs here and now.
        thread_.startOrRunHere([flight = flight_.get()] { flight->land(); });
#endif
        return {};
    }

    // Waits for the archive in flight, if any; its flush or close error. What the
    // record's insertion throws (memory) is an error like the others.
    Result<> wait()
    {
        thread_.join();
        if (!flight_)
            return {};
        std::unique_ptr<Flight> landed = std::move(flight_);
        TRY(std::move(landed->result));
        return catchAll([&]() -> Result<> {
            if (ahead_ && !landed->key.empty())
                ahead_->record().Sha[landed->key] = landed->shaNew;
            return {};
        });
    }

private:
    struct Flight {
        Flight(File a, std::string p, std::string k, std::string s)
            : archive(std::move(a))
            , path(std::move(p))
            , key(std::move(k))
            , shaNew(std::move(s))
        {
        }
        File archive;
        std::string path;
        std::string key;
        std::string shaNew;
        Result<> result;

        void land()
        {
            result = catchAll([&]() -> Result<> {
                TRY(archive.flush());
                TRY(archive.close());
                (void)setFileTimes(path, stampTime);
                return {};
            });
        }
    };

    std::optional<RecordAhead>& ahead_;
    std::unique_ptr<Flight> flight_;
    HelperThread thread_;
};


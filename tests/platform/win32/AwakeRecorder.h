// Stands in for SetThreadExecutionState in the procedure table, for as long as
// it lives: records each request with the thread that made it.
#pragma once

#include "platform/win32/WinCalls.h"

#include <mutex>
#include <string>
#include <vector>

class AwakeRecorder {
public:
    AwakeRecorder()
    {
        std::lock_guard lock(mutex());
        calls().clear();
        replaceSystemProc(SystemProc::SetThreadExecutionState, reinterpret_cast<void*>(&record));
    }
    ~AwakeRecorder() { replaceSystemProc(SystemProc::SetThreadExecutionState, nullptr); }
    AwakeRecorder(const AwakeRecorder&) = delete;
    AwakeRecorder& operator=(const AwakeRecorder&) = delete;

    // The requests since the last call, as "awake" (continuous, system required)
    // and "cleared" (continuous alone), each with "@other" when it came from
    // another thread than this one.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex());
        std::vector<std::string> out;
        for (const Call& c : calls()) {
            std::string text = c.flags == (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) ? "awake"
                : c.flags == ES_CONTINUOUS                                      ? "cleared"
                                                                                : "flags " + std::to_string(c.flags);
            if (c.thread != GetCurrentThreadId())
                text += "@other";
            out.push_back(std::move(text));
        }
        calls().clear();
        return out;
    }

private:
    struct Call {
        EXECUTION_STATE flags;
        DWORD thread;
    };
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Call>& calls()
    {
        static std::vector<Call> c;
        return c;
    }
    static EXECUTION_STATE WINAPI record(EXECUTION_STATE flags)
    {
        std::lock_guard lock(mutex());
        calls().push_back({flags, GetCurrentThreadId()});
        return ES_CONTINUOUS;
    }
};

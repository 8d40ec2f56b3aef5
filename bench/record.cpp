// Times the reading of "uninstall.json" records with long runs lists, as the
// restore and the install read them:
//   bench-record RUNS...      (for example: bench-record 80000 320000 2000000)
// For each count, writes a record of one runs entry holding that many runs (as an
// install writes it) and prints the count, the text's size in MB and the seconds
// that parseUninstallRecord takes, best of three, on the wall clock and in the
// thread's processor time (which a busy shared machine does not stretch).
#include "patch/UninstallRecord.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-record RUNS...\n");
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        const long count = std::atol(argv[a]);
        uninstallData record;
        record.GameDir = "C:\\Games\\Marrowtide";
        std::vector<run>& runs = record.Runs["DataPC_sound_eng.vpak"];
        for (long i = 0; i < count; ++i)
            runs.push_back({i * 85000 + 17, 1000 + i % 50000});
        record.Full["DataPC_ui_sound_eng.vpak"] = "orig_DataPC_ui_sound_eng.vpak.bin";
        const std::string text = writeUninstallRecord(record);
        double best = 1e9, bestCpu = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            double cpuStart = cpuSeconds();
            auto read = parseUninstallRecord(std::as_bytes(std::span(text)));
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bestCpu = std::min(bestCpu, cpuSeconds() - cpuStart);
            if (!read || read->Runs.at("DataPC_sound_eng.vpak").size() != runs.size()) {
                std::fprintf(stderr, "bench-record: %s\n", read ? "wrong record" : read.error().text.c_str());
                return 1;
            }
            best = std::min(best, seconds);
            if (seconds > 60)
                break; // one round says enough
        }
        std::printf("%9ld runs  %7.1f MB  %8.3f s wall  %8.3f s cpu\n", count, text.size() / 1e6, best, bestCpu);
        std::fflush(stdout);
    }
    return 0;
}

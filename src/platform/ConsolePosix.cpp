/*
 * Writes straight to descriptor 1 without buffering; once SIGPIPE is ignored, a closed pipe shows
 * up as a failed write.
 */
#include "platform/Console.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

void prepareOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void writeOutput(std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

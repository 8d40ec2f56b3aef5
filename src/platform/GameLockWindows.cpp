#include "platform/GameLock.h"

#include <utility>

// Not yet on Windows: every take succeeds and holds nothing.

GameLock::GameLock(void* handle)
    : handle_(handle)
{
}

GameLock::GameLock(GameLock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
{
}

GameLock& GameLock::operator=(GameLock&& other) noexcept
{
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
}

GameLock::~GameLock() = default;

Result<GameLock> GameLock::take(const std::string&)
{
    return GameLock(nullptr);
}

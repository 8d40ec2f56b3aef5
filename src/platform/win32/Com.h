// Owners for COM: one reference to an interface, and the thread's apartment.
// The procedures come through the lazily bound table (WinCalls.h), so the COM
// libraries load only when a window first needs them.
#pragma once

#include "platform/win32/WinCalls.h"

#include <utility>

// Holds one reference and releases it once.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* adopted)
        : p_(adopted)
    {
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept
        : p_(std::exchange(other.p_, nullptr))
    {
    }
    ComRef& operator=(ComRef&& other) noexcept
    {
        reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    ~ComRef() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For a call that hands out a new reference: the old one is released first.
    void** out()
    {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    void reset(T* adopted = nullptr)
    {
        if (p_)
            p_->Release();
        p_ = adopted;
    }

private:
    T* p_ = nullptr;
};

// The calling thread joins a single-threaded apartment for the owner's life;
// the window thread's COM objects are called on that thread alone.
class ComApartment {
public:
    ComApartment()
        : joined_(SUCCEEDED(sys::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (joined_)
            sys::CoUninitialize();
    }

private:
    bool joined_;
};

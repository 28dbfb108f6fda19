// Host stand-in for Android's RefBase: an intrusive strong count; the last
// decStrong deletes the object.
#pragma once

#include <atomic>
#include <cstdint>

#include <utils/StrongPointer.h>

namespace android {

class RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int32_t getStrongCount() const;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

protected:
    RefBase() = default;
    virtual ~RefBase();

private:
    mutable std::atomic<int32_t> m_strong{0};
};

}  // namespace android

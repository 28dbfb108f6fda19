// Host stand-in for Android's strong pointer: a reference-counted handle to an
// object deriving from android::RefBase.
#pragma once

#include <cstddef>
#include <utility>

namespace android {

template <typename T>
class sp {
public:
    sp() = default;
    sp(std::nullptr_t) {}
    sp(T* other) : m_ptr(other) { acquire(); }
    sp(const sp& other) : m_ptr(other.m_ptr) { acquire(); }
    sp(sp&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U>
    sp(const sp<U>& other) : m_ptr(other.get()) { acquire(); }
    ~sp() { release(); }

    // The new object's reference is taken before the old one is dropped, so
    // assigning a pointer to itself never frees it.
    sp& operator=(T* other) {
        if (other) other->incStrong(this);
        release();
        m_ptr = other;
        return *this;
    }
    sp& operator=(const sp& other) { return *this = other.m_ptr; }
    sp& operator=(sp&& other) noexcept {
        if (this != &other) {
            release();
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
        }
        return *this;
    }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    void clear() {
        release();
        m_ptr = nullptr;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }

    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }
    bool operator==(const T* other) const { return m_ptr == other; }
    bool operator!=(const T* other) const { return m_ptr != other; }
    template <typename U>
    bool operator==(const sp<U>& other) const { return m_ptr == other.get(); }
    template <typename U>
    bool operator!=(const sp<U>& other) const { return m_ptr != other.get(); }

private:
    void acquire() {
        if (m_ptr) m_ptr->incStrong(this);
    }
    void release() {
        if (m_ptr) m_ptr->decStrong(this);
    }

    T* m_ptr = nullptr;
};

}  // namespace android

/*
 * Counts strong references inside the object, which deletes itself when the last is dropped;
 * acquire-release ordering shows the destructor other owners' earlier writes.
 */
#include <utils/RefBase.h>

namespace android {

RefBase::~RefBase() = default;

void RefBase::incStrong(const void* /*id*/) const {
    m_strong.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::decStrong(const void* /*id*/) const {
    if (m_strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

int32_t RefBase::getStrongCount() const {
    return m_strong.load(std::memory_order_relaxed);
}

}  // namespace android

// A GoogleTest environment, linked into every test program, whose TearDown
// fails the program when the converter stand-in refused conversions that no
// test provoked on purpose.
#include "OverrunCheck.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>

namespace testing_support {
namespace {

std::atomic<long> g_provoked{0};

class OverrunEnvironment : public testing::Environment {
public:
    void SetUp() override { m_atStart = converterOverruns(); }
    void TearDown() override {
        // A program that never loaded the converter library made no conversion.
        void* library = dlopen("libc2dcolorconvertgpu.so", RTLD_LAZY | RTLD_NOLOAD);
        if (!library) return;
        dlclose(library);
        const long now = converterOverruns();
        ASSERT_GE(now, 0) << "the converter library does not count refused conversions "
                             "(vizcrop_c2d_overruns is missing)";
        const long unexpected = now - m_atStart - g_provoked.load();
        EXPECT_EQ(unexpected, 0)
            << "the converter refused " << unexpected
            << " conversion(s) because the memory behind an fd could not hold them; a device "
               "converter would have overrun that memory (its reasons are on standard error)";
    }

private:
    long m_atStart = 0;
};

// Registered before main runs; GoogleTest owns it from here.
testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new OverrunEnvironment);

}  // namespace

ProvokedOverruns::ProvokedOverruns() : m_before(converterOverruns()) {}

ProvokedOverruns::~ProvokedOverruns() {
    g_provoked.fetch_add(count());
}

long ProvokedOverruns::count() const {
    return converterOverruns() - m_before;
}

}  // namespace testing_support

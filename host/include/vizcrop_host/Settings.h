// The host stand-ins' settings, read from the environment: VIZCROP_HOST_*
// (buffers, zero copy, conversion threads), VIZCROP_C2D_* (the converter
// stand-in), VIZCROP_LOG_PRIORITY and ZORVLOG_MASK_<tag>. Each user reads its
// own when it says it does (most once, at first use); every one of them is
// read here.
#pragma once

namespace android {
namespace host {

// The setting's text; null when it is unset or empty.
const char* settingText(const char* name);

// The setting as a whole number, read as strtol reads it in `base` (0: a
// leading 0x or 0 picks the base): false, and *value left alone, when it is
// unset, empty or does not start with a number.
bool settingNumber(const char* name, long* value, int base = 10);

}  // namespace host
}  // namespace android

// Settings from the environment (see vizcrop_host/Settings.h).
#include <vizcrop_host/Settings.h>

#include <cstdlib>

namespace android {
namespace host {

// Null means a null name, an unset variable or an empty one alike.
const char* settingText(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    return value && *value ? value : nullptr;
}

// On false *value is untouched, so a caller's default survives. Text after the number is ignored:
// "8x" in base 10 gives 8.
bool settingNumber(const char* name, long* value, int base) {
    const char* text = settingText(name);
    if (!text) return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, base);
    if (end == text) return false;
    *value = number;
    return true;
}

}  // namespace host
}  // namespace android

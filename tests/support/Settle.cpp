/*
 * Counts directory entries and fits a straight line to memory samples.
 */
#include "Settle.h"

#include <dirent.h>

namespace testing_support {

int entriesIn(const char* directory) {
    int n = 0;
    // A directory that cannot be opened counts as 0. For /proc/self/fd the descriptor opendir
    // holds is counted too.
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

void GrowthTrend::add(long call, long kib) {
    m_samples.push_back({call, kib});
}

double GrowthTrend::kibPerThousandCallsSince(long fromCall) const {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : m_samples) {
        if (s.call < fromCall) continue;
        const double x = static_cast<double>(s.call - fromCall), y = static_cast<double>(s.kib);
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    // Samples (0, 100) and (1000, 110) give 10000 / 1000000 * 1000 = 10.
    const double spread = n * sxx - sx * sx;
    return n < 2 || spread <= 0 ? 0.0 : (n * sxy - sx * sy) / spread * 1000.0;
}

}  // namespace testing_support

#pragma once
// The benchmark's one table: every figure next to its baseline from the same run.
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string number;   // the measurement's number in docs/BENCHMARKS.md's list ("1", "6a", ...)
    std::string what;     // what was measured
    std::string ours;     // Orvanta's figure
    std::string baseline; // the baseline's figure and what it is
    std::string ratio;    // ours against the baseline
    std::string goal;
    std::string verdict; // "met", "MISSED" or "-" where no goal applies
};

// "12.3 ms", "845 us", "1.52 s": three significant figures.
std::string formatNs(double ns);
std::string formatKiB(long kib);
std::string formatRatio(double ratio);
std::string verdict(bool met);

// The rows as an aligned plain-text table (also valid Markdown).
std::string renderTable(const std::vector<Row>& rows);

} // namespace bench

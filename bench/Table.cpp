/*
 * Formats measured values to about three significant figures and lays rows out as a pipe table.
 * Each column is as wide as its widest cell, counted in UTF-8 characters.
 */
#include "Table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Example: 123.4 gives "123", 12.34 gives "12.3", and 1.234 gives "1.23".
std::string threeFigures(double v)
{
    if (v >= 100)
        return format("%.0f", v);
    if (v >= 10)
        return format("%.1f", v);
    return format("%.2f", v);
}

// Display width of UTF-8 text: continuation bytes take no column.
size_t width(const std::string& s)
{
    // Counts every byte that is not a 10xxxxxx continuation byte, so "µ", which is two bytes,
    // takes one column.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string pad(const std::string& s, size_t w)
{
    return s + std::string(w > width(s) ? w - width(s) : 0, ' ');
}

} // namespace

// Example: 2.5e6 gives "2.50 ms". Negative values, such as the -1 from a timed-out measurement,
// give "n/a".
std::string formatNs(double ns)
{
    if (ns < 0)
        return "n/a";
    if (ns >= 1e9)
        return threeFigures(ns / 1e9) + " s";
    if (ns >= 1e6)
        return threeFigures(ns / 1e6) + " ms";
    return threeFigures(ns / 1e3) + " µs";
}

// Example: 1536 KiB gives "1.50 MiB".
std::string formatKiB(long kib)
{
    if (kib < 0)
        return "n/a";
    return threeFigures(kib / 1024.0) + " MiB";
}

std::string formatRatio(double ratio)
{
    if (!std::isfinite(ratio) || ratio < 0)
        return "n/a";
    // Small ratios keep three decimals: 0.0456 gives "0.046".
    if (ratio < 0.1)
        return format("%.3f", ratio);
    return format("%.2f", ratio);
}

std::string verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Column widths start from the headings and grow to the widest cell. The rule line gives each
// column w + 2 dashes to cover the spaces on either side of its cells.
std::string renderTable(const std::vector<Row>& rows)
{
    const std::vector<std::string> heads{"#", "measurement", "Orvanta", "baseline", "ratio", "goal", "result"};
    std::vector<size_t> w(heads.size());
    auto cells = [](const Row& r) {
        return std::vector<std::string>{r.number, r.what, r.ours, r.baseline, r.ratio, r.goal, r.verdict};
    };
    for (size_t i = 0; i < heads.size(); ++i)
        w[i] = width(heads[i]);
    for (const Row& r : rows) {
        const auto c = cells(r);
        for (size_t i = 0; i < c.size(); ++i)
            w[i] = std::max(w[i], width(c[i]));
    }
    auto line = [&](const std::vector<std::string>& c) {
        std::string out = "|";
        for (size_t i = 0; i < c.size(); ++i)
            out += " " + pad(c[i], w[i]) + " |";
        return out + "\n";
    };
    std::string out = line(heads);
    std::string rule = "|";
    for (size_t i = 0; i < heads.size(); ++i)
        rule += std::string(w[i] + 2, '-') + "|";
    out += rule + "\n";
    for (const Row& r : rows)
        out += line(cells(r));
    return out;
}

} // namespace bench

/*
 * Thins long recordings to what a plot can show: visibleSpan finds the positions to draw by binary
 * search, envelope turns such a span into points, and nearestPosition leads from a key back to a
 * position. The keys must ascend throughout; nothing here checks it.
 */
#include "recorder/viewer_logic.h"

#include <algorithm>
#include <climits>

namespace viewer
{

Span visibleSpan(const std::vector<double> &keys, double lo, double hi)
{
    const auto begin = std::lower_bound(keys.begin(), keys.end(), lo);
    const auto end = std::upper_bound(begin, keys.end(), hi);
    Span s{static_cast<size_t>(begin - keys.begin()), static_cast<size_t>(end - keys.begin())};
    // For keys 1 2 3 4 5 and the range 2.5..3.5 the searches give [2, 3), widened here to [1, 4).
    // The two tests stop the widening at the ends, so empty keys give [0, 0).
    if (s.first > 0)
        --s.first;
    if (s.last < keys.size())
        ++s.last;
    return s;
}

void envelope(const std::vector<double> &keys, const std::vector<uint16_t> &values, const std::vector<uint32_t> &order,
              Span span, double lo, double hi, int pixels, std::vector<Point> &out)
{
    out.clear();
    const auto value = [&](size_t p) { return static_cast<double>(values[order.empty() ? p : order[p]]); };
    if (span.last <= span.first)
        return;
    pixels = std::max(1, pixels);
    // An empty or reversed range also goes this way, as the scale below divides by hi - lo.
    if (span.last - span.first <= static_cast<size_t>(4 * pixels) || hi <= lo) {
        out.reserve(span.last - span.first);
        for (size_t p = span.first; p < span.last; ++p)
            out.push_back({keys[p], value(p)});
        return;
    }
    out.reserve(static_cast<size_t>(4 * pixels + 4));
    const double scale = pixels / (hi - lo);
    // INT_MIN means no column is open yet, so the first flush emits nothing; real columns start at
    // -1.
    int column = INT_MIN;
    size_t lowAt = 0, highAt = 0;
    const auto flush = [&] {
        if (column == INT_MIN)
            return;
        // Emitting the earlier position first keeps the output keys ascending. A column whose
        // extremes share one position gives one point.
        const size_t a = std::min(lowAt, highAt), b = std::max(lowAt, highAt);
        out.push_back({keys[a], value(a)});
        if (b != a)
            out.push_back({keys[b], value(b)});
    };
    for (size_t p = span.first; p < span.last; ++p) {
        const double k = keys[p];
        // The samples outside the range each keep a column of their own.
        const int c = k < lo ? -1 : k > hi ? pixels + 1 : std::min(pixels, static_cast<int>((k - lo) * scale));
        if (c != column) {
            flush();
            column = c;
            lowAt = highAt = p;
            continue;
        }
        const double v = value(p);
        if (v < value(lowAt))
            lowAt = p;
        else if (v > value(highAt))
            highAt = p;
    }
    flush();
}

size_t nearestPosition(const std::vector<double> &keys, double key)
{
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.begin())
        return 0;
    if (it == keys.end())
        return keys.size() - 1;
    const size_t after = static_cast<size_t>(it - keys.begin());
    // For keys 1 1 3 and key 2 both distances are 1, so the earlier key wins and the search below
    // returns position 0.
    if (key - keys[after - 1] > keys[after] - key)
        return after;
    // Of samples at one key, the first.
    return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), keys[after - 1]) - keys.begin());
}

} // namespace viewer

/*
 * Prepares a recording once so that the figures of a range come from stored totals.
 * RangeIndex::build must run first: it fills block sums, extremes and colour positions, which
 * figures then combines with the loose samples at the range's ends before fromSums turns the
 * integers into mean and spread. The free functions supply the time axis: overlayTimes shifts a
 * second recording, and sortedKeys yields keys with an order vector of the form build accepts.
 */
#include "recorder/viewer_range.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace viewer
{

namespace
{

// The spread's numerator n * sum(x^2) - sum(x)^2 is exact in 128 bits for
// any recording that fits in memory.
__extension__ typedef unsigned __int128 Wide;

// With no samples the default figures are returned, since low and high then still hold their
// starting values 65535 and 0.
ColumnFigures fromSums(long long n, uint64_t sum, uint64_t squares, uint16_t low, uint16_t high)
{
    ColumnFigures f;
    f.count = n;
    if (n == 0)
        return f;
    f.mean = static_cast<double>(sum) / static_cast<double>(n);
    f.min = low;
    f.max = high;
    if (n >= 2) {
        // Values 2, 4, 6 have sum 12 and squares 56: 3 * 56 - 12 * 12 = 24, divided by 3 * 2 gives
        // 4, so sd is 2. The numerator cannot fall below zero, so unsigned arithmetic is enough.
        // Multiplying in 64 bits could overflow, hence the widening first.
        const Wide nn = static_cast<Wide>(n);
        const Wide numerator = nn * squares - static_cast<Wide>(sum) * sum;
        f.sd = std::sqrt(static_cast<double>(numerator) / (static_cast<double>(n) * static_cast<double>(n - 1)));
    }
    return f;
}

} // namespace

// order_ is set first because value() reads through it. The size comes from the first column, so
// the others must hold at least as many samples. The columns are kept as pointers, while the order
// is copied.
void RangeIndex::build(std::vector<const std::vector<uint16_t> *> columns, const std::vector<uint32_t> &order,
                       int colourColumn)
{
    order_ = order;
    size_ = columns.empty() ? 0 : columns.front()->size();
    columns_.assign(columns.size(), {});
    // Rounded up, so a last block may be short: 600 samples make 3 blocks, the third with 88.
    const size_t blocks = (size_ + kBlock - 1) / kBlock;
    for (size_t c = 0; c < columns.size(); ++c) {
        Column &col = columns_[c];
        col.values = columns[c];
        // One entry more than there are blocks, with 0 in front, so that the sum of blocks [a, b)
        // is sum[b] - sum[a] even for a = 0.
        col.sum.assign(blocks + 1, 0);
        col.squares.assign(blocks + 1, 0);
        col.low.assign(1, std::vector<uint16_t>(blocks));
        col.high.assign(1, std::vector<uint16_t>(blocks));
        for (size_t b = 0; b < blocks; ++b) {
            uint64_t s = 0, q = 0;
            uint16_t lo = UINT16_MAX, hi = 0;
            for (size_t p = b * kBlock, end = std::min(size_, p + kBlock); p < end; ++p) {
                const uint16_t v = value(col, p);
                s += v;
                q += uint64_t{v} * v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            col.sum[b + 1] = col.sum[b] + s;
            col.squares[b + 1] = col.squares[b] + q;
            col.low[0][b] = lo;
            col.high[0][b] = hi;
        }
        // Each level joins two neighbouring runs of the level below. Five blocks give levels with
        // 5, 4 and 2 entries, for runs of 1, 2 and 4 blocks; a run that would pass the last block
        // has no entry.
        for (size_t k = 1; (size_t{1} << k) <= blocks; ++k) {
            const size_t half = size_t{1} << (k - 1), n = blocks - (size_t{1} << k) + 1;
            std::vector<uint16_t> lo(n), hi(n);
            for (size_t b = 0; b < n; ++b) {
                lo[b] = std::min(col.low[k - 1][b], col.low[k - 1][b + half]);
                hi[b] = std::max(col.high[k - 1][b], col.high[k - 1][b + half]);
            }
            col.low.push_back(std::move(lo));
            col.high.push_back(std::move(hi));
        }
    }
    byColour_.clear();
    colourStarts_.clear();
    // Without a valid colour column both vectors stay empty, and figures reports no colours.
    if (colourColumn < 0 || static_cast<size_t>(colourColumn) >= columns_.size())
        return;
    // A counting sort by colour number keeps each number's positions ascending.
    const Column &colour = columns_[static_cast<size_t>(colourColumn)];
    // The count of number c stands at c + 1, so 65535 needs index 65536 and the vector 65537
    // entries.
    std::vector<uint32_t> counts(65537, 0);
    for (size_t p = 0; p < size_; ++p)
        ++counts[value(colour, p) + 1u];
    std::vector<uint32_t> next(65536);
    uint32_t at = 0;
    for (size_t c = 0; c < 65536; ++c) {
        next[c] = at;
        if (counts[c + 1] > 0)
            colourStarts_.emplace_back(static_cast<int>(c), at);
        at += counts[c + 1];
    }
    // The end marker closes the last group, so figures can take each group's end from the next
    // entry.
    colourStarts_.emplace_back(-1, at);
    byColour_.resize(size_);
    for (size_t p = 0; p < size_; ++p)
        byColour_[next[value(colour, p)]++] = static_cast<uint32_t>(p);
}

RangeFigures RangeIndex::figures(size_t first, size_t last) const
{
    RangeFigures out;
    // Clamping last before first turns a range beyond the recording, or a reversed one, into an
    // empty range.
    last = std::min(last, size_);
    first = std::min(first, last);
    const long long n = static_cast<long long>(last - first);
    // Whole blocks [bFirst, bLast); the samples before and after them one by one.
    size_t bFirst = (first + kBlock - 1) / kBlock, bLast = last / kBlock;
    // No whole block lies inside, as for [100, 300). Making both equal sends the whole range
    // through the head loop and leaves the tail empty.
    if (bFirst >= bLast)
        bFirst = bLast = first / kBlock;
    // For [100, 1000) the head is 100..255, the whole blocks are 1 and 2, and the tail is
    // 768..999.
    const size_t headEnd = bFirst == bLast ? last : bFirst * kBlock;
    const size_t tailStart = bFirst == bLast ? last : bLast * kBlock;
    for (const Column &c : columns_) {
        uint64_t sum = 0, squares = 0;
        uint16_t lo = UINT16_MAX, hi = 0;
        const auto take = [&](size_t p) {
            const uint16_t v = value(c, p);
            sum += v;
            squares += uint64_t{v} * v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        };
        for (size_t p = first; p < headEnd; ++p)
            take(p);
        for (size_t p = tailStart; p < last; ++p)
            take(p);
        if (bFirst < bLast) {
            sum += c.sum[bLast] - c.sum[bFirst];
            squares += c.squares[bLast] - c.squares[bFirst];
            // Two runs of 2^k blocks, one from the front and one ending at bLast, cover the range.
            // For 5 blocks k is 2 and the runs overlap in 3, which does no harm to a minimum or
            // maximum.
            const size_t k = static_cast<size_t>(std::bit_width(bLast - bFirst) - 1);
            const size_t second = bLast - (size_t{1} << k);
            lo = std::min({lo, c.low[k][bFirst], c.low[k][second]});
            hi = std::max({hi, c.high[k][bFirst], c.high[k][second]});
        }
        out.columns.push_back(fromSums(n, sum, squares, lo, hi));
    }
    for (size_t i = 0; i + 1 < colourStarts_.size(); ++i) {
        const auto begin = byColour_.begin() + static_cast<std::ptrdiff_t>(colourStarts_[i].second);
        const auto end = byColour_.begin() + static_cast<std::ptrdiff_t>(colourStarts_[i + 1].second);
        // Positions ascend within a group, so the distance between the two bounds is the number of
        // samples in [first, last).
        const auto a = std::lower_bound(begin, end, static_cast<uint32_t>(first));
        const auto b = std::lower_bound(a, end, static_cast<uint32_t>(last));
        if (b > a)
            out.colours.emplace_back(colourStarts_[i].first, static_cast<long long>(b - a));
    }
    return out;
}

std::vector<double> overlayTimes(const std::vector<double> &baseTimes, const std::vector<double> &times, Align align)
{
    std::vector<double> keys(times.size());
    if (align == Align::SampleNumber) {
        std::iota(keys.begin(), keys.end(), 1.0);
        return keys;
    }
    double shift = 0;
    // Times are in seconds, 86400 to a day. The smallest time is searched for because the samples
    // need not be in time order. First times 259300 and 86500 fall on days starting at 259200 and
    // 86400, so the shift is 172800. With either side empty nothing is moved.
    if (!baseTimes.empty() && !times.empty()) {
        const auto day = [](double t) { return std::floor(t / 86400.0) * 86400.0; };
        shift = day(*std::min_element(baseTimes.begin(), baseTimes.end())) -
                day(*std::min_element(times.begin(), times.end()));
    }
    std::transform(times.begin(), times.end(), keys.begin(), [shift](double t) { return t + shift; });
    return keys;
}

void sortedKeys(const std::vector<double> &times, std::vector<double> &keys, std::vector<uint32_t> &order)
{
    // Cleared before the test, so that a reused vector does not keep an old order; empty means
    // position p is sample p.
    order.clear();
    if (std::is_sorted(times.begin(), times.end())) {
        keys = times;
        return;
    }
    // A clock set back, or recordings appended out of order: each sample
    // where its time puts it, samples of one time in the order they came.
    const size_t n = times.size();
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return times[a] < times[b]; });
    keys.resize(n);
    for (size_t p = 0; p < n; ++p)
        keys[p] = times[order[p]];
}

} // namespace viewer

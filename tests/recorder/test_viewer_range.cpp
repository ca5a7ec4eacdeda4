// The record viewer's figures over a range, checked against a plain
// two-pass computation in long double over the same samples, and where a
// second recording is laid over the first.
#include "recorder/viewer_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

namespace
{

struct Expected {
    long long count = 0;
    long double mean = 0, sd = 0;
    uint16_t min = 0, max = 0;
};

// Over the samples at positions [first, last), position p holding sample
// order[p]: the mean first, then the squares about it.
Expected direct(const std::vector<uint16_t> &values, const std::vector<uint32_t> &order, size_t first, size_t last)
{
    Expected e;
    std::vector<long double> xs;
    for (size_t p = first; p < last; ++p)
        xs.push_back(values[order.empty() ? p : order[p]]);
    e.count = static_cast<long long>(xs.size());
    if (xs.empty())
        return e;
    e.mean = std::accumulate(xs.begin(), xs.end(), 0.0L) / static_cast<long double>(xs.size());
    long double squares = 0;
    for (long double x : xs)
        squares += (x - e.mean) * (x - e.mean);
    e.sd = xs.size() > 1 ? std::sqrt(squares / static_cast<long double>(xs.size() - 1)) : 0;
    const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    e.min = static_cast<uint16_t>(*lo);
    e.max = static_cast<uint16_t>(*hi);
    return e;
}

void expectFigures(const viewer::RangeIndex &index, const std::vector<std::vector<uint16_t>> &columns,
                   const std::vector<uint32_t> &order, size_t first, size_t last)
{
    SCOPED_TRACE(testing::Message() << "positions " << first << " to " << last);
    const viewer::RangeFigures f = index.figures(first, last);
    ASSERT_EQ(f.columns.size(), columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "column " << c);
        const Expected e = direct(columns[c], order, first, last);
        const viewer::ColumnFigures &got = f.columns[c];
        EXPECT_EQ(got.count, e.count);
        if (e.count == 0)
            continue;
        EXPECT_NEAR(got.mean, static_cast<double>(e.mean), 1e-12 * std::max(1.0L, e.mean));
        EXPECT_EQ(got.min, e.min);
        EXPECT_EQ(got.max, e.max);
        if (e.count < 2) {
            EXPECT_FALSE(got.sd.has_value());
        } else {
            ASSERT_TRUE(got.sd.has_value());
            EXPECT_NEAR(*got.sd, static_cast<double>(e.sd), 1e-9 * std::max(1.0L, e.sd));
        }
    }
    // The colour numbers are column 1 here.
    std::map<int, long long> colours;
    for (size_t p = first; p < last; ++p)
        ++colours[columns[1][order.empty() ? p : order[p]]];
    EXPECT_EQ(f.colours, (std::vector<std::pair<int, long long>>(colours.begin(), colours.end())));
}

// Ranges that start and end inside a block, on a block's edge, within one
// block, across two without a whole one between, and the whole recording.
std::vector<std::pair<size_t, size_t>> ranges(size_t n, std::mt19937 &random)
{
    const size_t b = viewer::RangeIndex::kBlock;
    std::vector<std::pair<size_t, size_t>> r = {{0, 0},
                                                {0, 1},
                                                {0, n},
                                                {1, n - 1},
                                                {b, 2 * b},
                                                {b - 1, b + 1},
                                                {b + 3, 2 * b - 3},
                                                {200, 300},
                                                {b, 5 * b},
                                                {b - 1, 7 * b + 1},
                                                {n - 1, n},
                                                {n - b - 5, n},
                                                {3 * b + 17, 3 * b + 18}};
    std::uniform_int_distribution<size_t> at(0, n);
    for (int i = 0; i < 40; ++i) {
        size_t a = at(random), z = at(random);
        if (a > z)
            std::swap(a, z);
        r.emplace_back(a, z);
    }
    return r;
}

TEST(ViewerRangeLogic, FiguresEqualATwoPassComputation)
{
    std::mt19937 random(17);
    const size_t n = 10 * viewer::RangeIndex::kBlock + 99;
    // Values over the whole range of a word; colour numbers, some absent;
    // values that hardly differ on a large base, where a spread taken
    // from summed squares in doubles would cancel.
    std::vector<std::vector<uint16_t>> columns(3, std::vector<uint16_t>(n));
    std::uniform_int_distribution<int> word(0, 65535), colour(0, 40), step(0, 1);
    for (size_t i = 0; i < n; ++i) {
        columns[0][i] = static_cast<uint16_t>(i % 997 == 0 ? (i % 2 ? 0 : 65535) : word(random));
        columns[1][i] = static_cast<uint16_t>(colour(random) * 3 % 41);
        columns[2][i] = static_cast<uint16_t>(65534 + step(random));
    }
    std::vector<uint32_t> shuffled(n);
    std::iota(shuffled.begin(), shuffled.end(), 0u);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const std::vector<uint32_t> &order : {std::vector<uint32_t>{}, shuffled}) {
        SCOPED_TRACE(order.empty() ? "in file order" : "by a shuffled order");
        viewer::RangeIndex index;
        index.build({&columns[0], &columns[1], &columns[2]}, order, 1);
        EXPECT_EQ(index.size(), n);
        for (const auto &[first, last] : ranges(n, random))
            expectFigures(index, columns, order, first, last);
    }
}

TEST(ViewerRangeLogic, ShortAndEmptyRecordings)
{
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, viewer::RangeIndex::kBlock}) {
        SCOPED_TRACE(n);
        std::vector<std::vector<uint16_t>> columns(2, std::vector<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) {
            columns[0][i] = static_cast<uint16_t>(1000 + 7 * i);
            columns[1][i] = static_cast<uint16_t>(i % 3);
        }
        viewer::RangeIndex index;
        index.build({&columns[0], &columns[1]}, {}, 1);
        expectFigures(index, columns, {}, 0, n);
        // A range past the end is cut to it.
        const viewer::RangeFigures past = index.figures(n / 2, n + 10);
        EXPECT_EQ(past.columns[0].count, static_cast<long long>(n - n / 2));
    }
}

TEST(ViewerRangeLogic, OverlayTimes)
{
    const double day = 86400;
    const double base0 = 20513 * day + 6 * 3600; // 06:00 of a day
    const std::vector<double> base = {base0, base0 + 1, base0 + 2};
    // The next day, 20 s later, running across its midnight.
    const std::vector<double> other = {base0 + day + 20, base0 + day + 18 * 3600, base0 + 2 * day + 60};
    const std::vector<double> byTime = viewer::overlayTimes(base, other, viewer::Align::TimeOfDay);
    EXPECT_EQ(byTime, (std::vector<double>{base0 + 20, base0 + 18 * 3600, base0 + day + 60}));
    // An earlier day comes forward as far.
    EXPECT_EQ(viewer::overlayTimes(base, {base0 - 3 * day + 5}, viewer::Align::TimeOfDay),
              std::vector<double>{base0 + 5});
    EXPECT_EQ(viewer::overlayTimes(base, other, viewer::Align::SampleNumber), (std::vector<double>{1, 2, 3}));
}

TEST(ViewerRangeLogic, SortedKeys)
{
    std::vector<double> keys;
    std::vector<uint32_t> order;
    viewer::sortedKeys({1, 2, 2, 5}, keys, order);
    EXPECT_EQ(keys, (std::vector<double>{1, 2, 2, 5}));
    EXPECT_TRUE(order.empty());
    // A clock set back: samples of one time keep the order they came in.
    viewer::sortedKeys({5, 6, 1, 5, 2}, keys, order);
    EXPECT_EQ(keys, (std::vector<double>{1, 2, 5, 5, 6}));
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 4, 0, 3, 1}));
}

} // namespace

// What the record viewer computes over a part of a recording, without the
// window: the figures of vantor-cli stats (count, mean, min, max, sample
// standard deviation per column, lines per colour number) for any range of
// samples at once, and where a second recording is drawn over the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace viewer
{

struct ColumnFigures {
    long long count = 0;
    double mean = 0, min = 0, max = 0; // of no samples: 0
    std::optional<double> sd;          // none for fewer than two samples
};

struct RangeFigures {
    std::vector<ColumnFigures> columns;
    std::vector<std::pair<int, long long>> colours; // colour number, samples; ascending
};

// Answers a range's figures without going over its samples. Per column,
// sums and sums of squares are kept as integers per block of kBlock
// samples, summed from the start (a range's mean and spread are two
// differences, exact however long the range), and each block's smallest
// and largest value in a sparse table (any run of blocks in two looks).
// Only the ends of a range that cut into a block are gone over, at most
// 2 * kBlock samples a column. Per-sample prefix sums would answer the
// same in O(1) but cost 16 bytes a sample a column, five times the
// recording itself; the blocks cost a few bytes per 256 samples. The
// colour numbers are kept as the positions of each number, sorted, so a
// range's count of one number is two binary searches.
class RangeIndex
{
  public:
    static constexpr size_t kBlock = 256;

    // Position p holds sample order[p] of each column (p itself when
    // `order` is empty). `colourColumn` is the index in `columns` whose
    // values are colour numbers; the columns must outlive the index.
    void build(std::vector<const std::vector<uint16_t> *> columns, const std::vector<uint32_t> &order,
               int colourColumn);
    // The figures of positions [first, last).
    RangeFigures figures(size_t first, size_t last) const;
    size_t size() const { return size_; }

  private:
    struct Column {
        const std::vector<uint16_t> *values = nullptr;
        std::vector<uint64_t> sum, squares;           // of blocks [0, b)
        std::vector<std::vector<uint16_t>> low, high; // level k: blocks [b, b + 2^k)
    };
    uint16_t value(const Column &c, size_t p) const { return (*c.values)[order_.empty() ? p : order_[p]]; }

    std::vector<Column> columns_;
    std::vector<uint32_t> order_;
    size_t size_ = 0;
    std::vector<uint32_t> byColour_;                   // positions, grouped by colour number, ascending in each
    std::vector<std::pair<int, size_t>> colourStarts_; // colour number, start in byColour_; one past the last too
};

// How a second recording is laid over the first.
enum class Align { TimeOfDay, SampleNumber };

// Where the overlay's samples are drawn on the first recording's axis:
// by sample number at 1, 2, 3 ...; by time of day at their own times moved
// by the whole days between the first recording's first day and theirs,
// so that a shift recorded on another day lies over this one.
std::vector<double> overlayTimes(const std::vector<double> &baseTimes, const std::vector<double> &times, Align align);

// The keys of samples at `times` in ascending order, and the sample at
// each position when the times do not ascend (empty when they do).
void sortedKeys(const std::vector<double> &times, std::vector<double> &keys, std::vector<uint32_t> &order);

} // namespace viewer

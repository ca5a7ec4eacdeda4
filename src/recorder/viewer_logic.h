// What the record viewer draws, without the window: the points that stand
// for many samples on few pixels, and the sample a cursor stands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace viewer
{

struct Point {
    double key, value;
};

// The positions [first, last) of ascending `keys` that draw the range
// lo..hi: those inside it and one more on either side, so that lines run
// to the edges.
struct Span {
    size_t first = 0, last = 0;
};
Span visibleSpan(const std::vector<double> &keys, double lo, double hi);

// The points that draw the samples at positions span of `keys` over
// `pixels` columns. Few samples are taken as they are; many are reduced to
// the smallest and the largest of each column, in the order they came, so
// that no peak is lost. Position p shows sample order[p] (p itself when
// `order` is empty).
void envelope(const std::vector<double> &keys, const std::vector<uint16_t> &values, const std::vector<uint32_t> &order,
              Span span, double lo, double hi, int pixels, std::vector<Point> &out);

// The position whose key lies nearest to `key`; ties go to the earlier.
// keys must not be empty.
size_t nearestPosition(const std::vector<double> &keys, double key);

} // namespace viewer

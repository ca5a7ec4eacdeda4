// The courses of the signal graph panel without the drawing: the running
// sample number and the two-point buffers of the seven signals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace signalgraph
{

inline constexpr int kSignals = 7; // R, G, B, X, Y, INT (or s, i, M), temperature

using Sample = std::array<uint16_t, kSignals>;

// One line segment per signal, from (x0, from[i]) to (x1, to[i]).
struct Segment {
    uint64_t x0 = 0, x1 = 0;
    Sample from{}, to{};
};

// The sample number is as wide as a recording can get long: a recording
// of more than 65535 frames goes on to the right instead of starting over
// on top of its beginning.
class Course
{
  public:
    // Empty, the buffers holding `current` twice, the next sample number 0.
    void reset(const Sample &current);
    // The segment the next recorded frame adds; the first one after a reset
    // has zero length, at x = 0.
    Segment add(const Sample &current);

    uint64_t graphcnt() const { return graphcnt_; } // number of the next sample
    const std::array<uint64_t, 2> &bufcnt() const { return bufcnt_; }
    const std::array<Sample, 2> &buffers() const { return buf_; } // {previous, current}
    // Smallest and largest value of each signal since the reset (both 0
    // before the first sample).
    uint16_t lowest(int signal) const { return lo_[static_cast<size_t>(signal)]; }
    uint16_t highest(int signal) const { return hi_[static_cast<size_t>(signal)]; }

  private:
    uint64_t graphcnt_ = 0;
    std::array<uint64_t, 2> bufcnt_{};
    std::array<Sample, 2> buf_{};
    Sample lo_{}, hi_{};
};

// The points one graph keeps of its course. Every sample while there are
// at most kKeptPoints of them; beyond that the samples go in buckets of 4,
// 8, 16 ... sample numbers, each bucket drawn as its lowest and highest
// value in the order they came. A recording that runs for days at any
// frame rate so keeps a bounded number of points (and a bounded drawing
// time) per graph, and every peak stays on the graph.
inline constexpr size_t kKeptPoints = size_t{1} << 15;

struct Point {
    double x = 0, y = 0;
};

class Thinned
{
  public:
    struct Change {
        bool rebuilt = false; // the points are new from the first on
        size_t appended = 0;  // otherwise: this many points were added at the end
    };
    void clear();
    // The next sample; its number is larger than any before.
    Change add(uint64_t x, double y);
    const std::vector<Point> &points() const { return points_; }
    uint64_t stride() const { return stride_; } // sample numbers per bucket

  private:
    void closeBucket(std::vector<Point> &out) const;
    void thin();

    std::vector<Point> points_;
    uint64_t stride_ = 1;
    // The bucket still filling, not yet among the points.
    bool open_ = false;
    uint64_t bucket_ = 0;
    Point lo_, hi_;
};

// Which of the seven graphs a SIGNAL value shows: 0..6 itself, anything
// else the R graph.
int graphForSignal(int value);

} // namespace signalgraph

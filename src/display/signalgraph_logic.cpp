/*
 * Numbers the samples of a recording and thins each signal's points to a bounded count. Course
 * turns each sample into a segment from the previous one and tracks the extremes. Thinned keeps
 * single samples at first, then the lowest and highest of each bucket, and reports whether the
 * caller can append or must rebuild its graph.
 */
#include "display/signalgraph_logic.h"

#include <algorithm>

namespace signalgraph
{

void Course::reset(const Sample &current)
{
    graphcnt_ = 0;
    bufcnt_ = {0, 0};
    buf_ = {current, current};
    lo_ = {};
    hi_ = {};
}

Segment Course::add(const Sample &current)
{
    bufcnt_ = {bufcnt_[1], graphcnt_};
    buf_ = {buf_[1], current};
    // The first sample replaces the buffered one, giving a segment of no length. It also seeds the
    // extremes, as a lowest value starting at 0 could never rise.
    if (graphcnt_ == 0) {
        buf_[0] = current;
        lo_ = current;
        hi_ = current;
    }
    for (size_t i = 0; i < kSignals; ++i) {
        lo_[i] = std::min(lo_[i], current[i]);
        hi_[i] = std::max(hi_[i], current[i]);
    }
    ++graphcnt_;
    return {bufcnt_[0], bufcnt_[1], buf_[0], buf_[1]};
}

void Thinned::clear()
{
    points_.clear();
    points_.shrink_to_fit();
    stride_ = 1;
    open_ = false;
}

// Points go out in order of x, which keeps the list sorted. A bucket whose extremes are the same
// sample gives one point.
void Thinned::closeBucket(std::vector<Point> &out) const
{
    if (lo_.x == hi_.x) {
        out.push_back(lo_);
    } else if (lo_.x < hi_.x) {
        out.push_back(lo_);
        out.push_back(hi_);
    } else {
        out.push_back(hi_);
        out.push_back(lo_);
    }
}

Thinned::Change Thinned::add(uint64_t x, double y)
{
    const Point p{static_cast<double>(x), y};
    if (stride_ == 1) {
        if (points_.size() < kKeptPoints) {
            points_.push_back(p);
            return {false, 1};
        }
        points_.push_back(p);
        thin();
        return {true, 0};
    }
    const uint64_t b = x / stride_;
    if (open_ && b == bucket_) {
        // Strict comparisons keep the earliest of equal values.
        if (y < lo_.y)
            lo_ = p;
        if (y > hi_.y)
            hi_ = p;
        return {false, 0};
    }
    const size_t before = points_.size();
    // The finished bucket adds one or two points; the new sample waits in the open bucket and is
    // not yet reported.
    if (open_)
        closeBucket(points_);
    open_ = true;
    bucket_ = b;
    lo_ = hi_ = p;
    if (points_.size() > kKeptPoints) {
        thin();
        return {true, 0};
    }
    return {false, points_.size() - before};
}

// Buckets twice as wide (four samples wide after single samples): the
// points shrink to half, the last bucket stays open for the samples to come.
void Thinned::thin()
{
    // The open bucket joins the points first, or its samples would be lost in the regrouping.
    if (open_) {
        closeBucket(points_);
        open_ = false;
    }
    // At the first thinning, samples 0 to 32768 fall into 8192 full buckets with at most 16384
    // points, and sample 32768 opens the next one.
    stride_ = stride_ == 1 ? 4 : stride_ * 2;
    std::vector<Point> out;
    out.reserve(kKeptPoints + 2);
    for (size_t i = 0; i < points_.size();) {
        const uint64_t b = static_cast<uint64_t>(points_[i].x) / stride_;
        Point lo = points_[i], hi = points_[i];
        size_t j = i + 1;
        for (; j < points_.size() && static_cast<uint64_t>(points_[j].x) / stride_ == b; ++j) {
            if (points_[j].y < lo.y)
                lo = points_[j];
            if (points_[j].y > hi.y)
                hi = points_[j];
        }
        // closeBucket reads these members, so they are set before it runs. After the last group
        // they remain as the open bucket.
        lo_ = lo;
        hi_ = hi;
        if (j == points_.size()) {
            open_ = true;
            bucket_ = b;
        } else {
            closeBucket(out);
        }
        i = j;
    }
    points_.swap(out);
}

int graphForSignal(int value)
{
    return value >= 0 && value < kSignals ? value : 0;
}

} // namespace signalgraph

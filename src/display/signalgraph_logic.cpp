#include "display/signalgraph_logic.h"

#include <algorithm>

namespace signalgraph {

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

int graphForSignal(int value) { return value >= 0 && value < kSignals ? value : 0; }

} // namespace signalgraph

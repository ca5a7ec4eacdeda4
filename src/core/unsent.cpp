/*
 * Builds up, word by word, what transfers confirmed: confirm and confirmUntil pass ranges to take,
 * which copies each word and marks it known, and differing compares the marked words alone.
 */
#include "core/unsent.h"

namespace unsent
{

WordRange generalWords()
{
    return {0, frame::kGeneralWords - 1};
}

WordRange rowWords(int row)
{
    // The range runs without gaps and includes its last word, so the group word must directly
    // follow the row's other words in the image.
    return {frame::rowWordIndex(row, 0), frame::groupWordIndex(row)};
}

void SensorCopy::take(const Image &image, WordRange range)
{
    for (int i = range.first; i <= range.last; ++i) {
        words_[static_cast<size_t>(i)] = image[static_cast<size_t>(i)];
        known_.set(static_cast<size_t>(i));
    }
}

void SensorCopy::confirm(const Image &image)
{
    take(image, {0, frame::kParaWords - 1});
}

void SensorCopy::confirmUntil(const Image &image, const TransferStop &stop)
{
    switch (stop.step) {
    case TransferStop::None:
    case TransferStop::Store: confirm(image); return;
    case TransferStop::Load:
    case TransferStop::General: return;
    case TransferStop::StopSending: // not a parameter transfer: confirms nothing
    case TransferStop::Version:
    case TransferStop::Factors:
    case TransferStop::TableStart:
    case TransferStop::TableBlock: return;
    case TransferStop::Row:
        take(image, generalWords());
        // stop.row is the row that failed: with 2, rows 0 and 1 are taken and row 2 keeps its
        // earlier state.
        for (int r = 0; r < stop.row && r < frame::kRows; ++r)
            take(image, rowWords(r));
        return;
    }
}

void SensorCopy::forget()
{
    known_.reset();
    words_ = {};
}

std::vector<int> SensorCopy::differing(const Image &panel) const
{
    std::vector<int> out;
    for (int i = 0; i < frame::kParaWords; ++i)
        if (known(i) && panel[static_cast<size_t>(i)] != words_[static_cast<size_t>(i)])
            out.push_back(i);
    return out;
}

} // namespace unsent

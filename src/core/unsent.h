// Which values on the panels the sensor does not hold: the image the sensor
// was last confirmed to hold (by a whole Send or Get, or by the frames of a
// stopped one that did go through) against the image the panels would send,
// word by word. Plain values only; the panels' marks are drawn elsewhere.
#pragma once

#include "core/frame.h"
#include "core/transactions.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace unsent
{

using Image = std::array<uint16_t, frame::kParaWords>;

// The image words one frame of a write or a read carries.
struct WordRange {
    int first, last; // inclusive
};
WordRange generalWords();
WordRange rowWords(int row); // its five teach-table words and its group word

// What the sensor holds as far as the program knows: nothing until a
// transfer told it.
class SensorCopy
{
  public:
    bool known(int word) const { return known_.test(static_cast<size_t>(word)); }
    uint16_t word(int index) const { return words_[static_cast<size_t>(index)]; }
    bool anyKnown() const { return known_.any(); }

    // `image` went through whole: the sensor holds exactly it.
    void confirm(const Image &image);
    // A write of `image` or a read into `image` stopped at `stop`: the
    // frames before the step that failed were confirmed, that one and the
    // frames after it not, so what the sensor holds there stays as known
    // before. A write that failed only at the EEPROM store wrote the RAM
    // whole.
    void confirmUntil(const Image &image, const TransferStop &stop);
    void forget();

    // The words whose value on the panels (`panel`) differs from what the
    // sensor was confirmed to hold, in image order; unknown words differ
    // from nothing.
    std::vector<int> differing(const Image &panel) const;

  private:
    void take(const Image &image, WordRange range);

    Image words_{};
    std::bitset<frame::kParaWords> known_;
};

} // namespace unsent

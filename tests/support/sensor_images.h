// Sensor parameter images for tests that move the configuration.
#pragma once

#include "core/frame.h"
#include "simulator.h"

#include <algorithm>
#include <iterator>

// A sensor image with a distinct value in every word the panels show;
// `shift` makes a second one that differs from the first everywhere.
inline sim::Image image(uint16_t shift)
{
    sim::Image img{};
    const uint16_t general[16] = {640, 0, 8, 1, 20, 55, 12, 1, 1, 0, 0, 900, 3100, 0, 0xBEEF, 0xCAFE};
    std::copy(std::begin(general), std::end(general), img.begin());
    img[0] = static_cast<uint16_t>(img[0] + 10 * shift); // power
    img[5] = static_cast<uint16_t>(img[5] + shift);      // intlim
    img[6] = static_cast<uint16_t>(img[6] - shift);      // maxcolno
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            img[static_cast<size_t>(frame::rowWordIndex(r, j))] = static_cast<uint16_t>(100 * r + 10 * j + 7 + shift);
        img[static_cast<size_t>(frame::groupWordIndex(r))] = static_cast<uint16_t>((r + shift) % 5);
    }
    return img;
}

inline uint16_t rowWord(const sim::Image &img, int row, int j)
{
    return img[static_cast<size_t>(frame::rowWordIndex(row, j))];
}

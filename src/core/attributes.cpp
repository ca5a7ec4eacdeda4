#include "core/attributes.h"

#include "core/frame.h"

// Fifteen distinct colours, repeated, so neighbouring rows stay apart on the
// graphs until the operator or the startup file chooses otherwise.
int32_t sicolarr[kIndicatorColours] = {
    0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080, 0x80FFFF, 0xFF0080,
    0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000,
    0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080, 0x80FFFF, 0xFF0080,
    0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000,
    0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080, 0x80FFFF, 0xFF0080,
    0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000,
};

namespace {

std::function<QString(int)> &rowNameSource()
{
    static std::function<QString(int)> source;
    return source;
}

} // namespace

QString RowName(int row)
{
    if (row < 0 || row >= frame::kRows || !rowNameSource())
        return {};
    return rowNameSource()(row);
}

void SetRowNameSource(std::function<QString(int row)> source) { rowNameSource() = std::move(source); }

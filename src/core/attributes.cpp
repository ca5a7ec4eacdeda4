/*
 * Keeps one process-wide callback for row names, which SetRowNameSource replaces and RowName asks
 * afresh at each lookup of an existing row.
 */
#include "core/attributes.h"

#include "core/frame.h"

namespace
{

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

void SetRowNameSource(std::function<QString(int row)> source)
{
    rowNameSource() = std::move(source);
}

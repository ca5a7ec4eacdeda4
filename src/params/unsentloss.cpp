#include "params/unsentloss.h"

#include "core/eventlog.h"
#include "params/unsentmarks.h"
#include "ui/toolkit.h"

#include <algorithm>
#include <optional>

namespace
{

// The panels' values when they were last saved to a file or given up, and
// what the sensor held then: while both stand, nothing new would be lost.
struct Settled {
    unsent::Image panel{};
    std::vector<int> differing;
};

std::optional<Settled> &settled()
{
    static std::optional<Settled> s;
    return s;
}

Settled now()
{
    Settled s;
    s.panel = PanelImage();
    s.differing = ConfirmedSensor().differing(s.panel);
    return s;
}

bool inTeachTable(int word)
{
    if (word < frame::kGeneralWords)
        return false;
    // Six words a row: its five teach-table values, then its group.
    return (word - frame::kGeneralWords) % (frame::kRowWords + 1) < frame::kRowWords;
}

} // namespace

QString unsentLossText(int count, const QString &work)
{
    const QString keep = count == 1 ? QStringLiteral("To keep it, send it or save it to a parameter file first.")
                                    : QStringLiteral("To keep them, send them or save them to a parameter file first.");
    return QStringLiteral("%1 will be lost!\n%2\n\n%3").arg(eventlog::unsentChangesText(count), work, keep);
}

int UnsentLossCount(UnsentPart part)
{
    const std::vector<int> differing = ConfirmedSensor().differing(PanelImage());
    if (part == UnsentPart::All)
        return static_cast<int>(differing.size());
    return static_cast<int>(std::count_if(differing.begin(), differing.end(), inTeachTable));
}

bool MayLoseUnsent(const QString &work, UnsentPart part)
{
    const int count = UnsentLossCount(part);
    if (count == 0)
        return true;
    const Settled s = now();
    if (settled() && settled()->panel == s.panel && settled()->differing == s.differing)
        return true;
    if (ConfirmLossPopup(QStringLiteral("ATTENTION!"), unsentLossText(count, work), QStringLiteral("Discard them"),
                         QStringLiteral("Keep them")) != 1)
        return false;
    // Only a loss of everything settles them: after a reset of the table
    // the other values are still at stake.
    if (part == UnsentPart::All)
        settled() = s;
    return true;
}

void NoteUnsentSavedToFile()
{
    settled() = now();
}

void ForgetSettledUnsent()
{
    settled().reset();
}

/*
 * Finds a track's button and title in one constant table, while resource numbers are computed.
 */
#include "tracks/TrackCatalogue.h"

#include "tracks/Album.h"

#include <array>

namespace TrackCatalogue {
namespace {

struct Row
{
    int button;
    const char *title;
};

// Position gives the track number; a missing row would still compile, leaving a null title at the
// end.
constexpr std::array<Row, TrackCount> Rows { {
    { 1, "Paper Lanterns" },
    { 2, "Northbound Line" },
    { 3, "Copper Weather" },
    { 4, "Quiet Engine" },
    { 6, "Harbor Lights" },
    { 7, "Tin Parade" },
    { 8, "Salt and Cedar" },
    { 9, "Low Tide Radio" },
    { 10, "Borrowed Coats" },
    { 11, "Glass Orchard" },
    { 12, "Last Porch Song" },
} };

const Row &row(int track)
{
    // Callers must keep to this range, since release builds drop the check.
    Q_ASSERT(track >= 1 && track <= TrackCount);
    return Rows[static_cast<std::size_t>(track - 1)];
}

} // namespace

int ResourceId(int track)
{
    // Track 11 gives 111, directly below the playlist's 112.
    return 100 + track;
}

QString ResourcePath(int resourceId)
{
    return QLatin1String(Album::NumberedItems) + QString::number(resourceId);
}

QString ButtonName(int track)
{
    // Track 5 reads the fifth row, button 6, giving "Option6".
    return QStringLiteral("Option%1").arg(row(track).button);
}

QString Title(int track)
{
    return QString::fromLatin1(row(track).title);
}

} // namespace TrackCatalogue

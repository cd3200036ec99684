#pragma once

#include <QString>
#include <QStringList>

namespace kerno::cli {

// The candidate closest to a mistyped word, for "Did you mean ...?": swapped, missing, extra and
// wrong letters each count one; a candidate that begins with the typed word (an abbreviation)
// counts as near. Empty when nothing is near enough to be a likely slip.
QString closestMatch(const QString &aTyped, const QStringList &aCandidates);

} // namespace kerno::cli

#include "cli/CliSuggest.h"

#include <algorithm>
#include <vector>

namespace kerno::cli {

namespace {

// Edit distance in which a swap of two neighbouring letters is one edit ("sacn" is one from "scan").
int editDistance(const QString &aA, const QString &aB)
{
    const qsizetype n = aA.size();
    const qsizetype m = aB.size();
    std::vector<std::vector<int>> d(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1), 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[std::size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const std::size_t ui = std::size_t(i);
            const std::size_t uj = std::size_t(j);
            const int cost = aA.at(i - 1) == aB.at(j - 1) ? 0 : 1;
            d[ui][uj] = std::min({d[ui - 1][uj] + 1, d[ui][uj - 1] + 1, d[ui - 1][uj - 1] + cost});
            if (i > 1 && j > 1 && aA.at(i - 1) == aB.at(j - 2) && aA.at(i - 2) == aB.at(j - 1))
                d[ui][uj] = std::min(d[ui][uj], d[ui - 2][uj - 2] + 1);
        }
    }
    return d[std::size_t(n)][std::size_t(m)];
}

QString bareWord(const QString &aText)
{
    qsizetype start = 0;
    while (start < aText.size() && aText.at(start) == QLatin1Char('-'))
        ++start;
    return aText.mid(start).toLower();
}

} // namespace

QString closestMatch(const QString &aTyped, const QStringList &aCandidates)
{
    // Options are compared without their dashes: "--" is no evidence of a match.
    const QString typed = bareWord(aTyped);
    // Past a third of the word the guess is more often wrong than helpful.
    const int limit = std::max(1, int(typed.size() - 1) / 3);
    QString best;
    int bestDistance = limit + 1;
    for (const QString &candidate : aCandidates) {
        const QString lower = bareWord(candidate);
        int distance = editDistance(typed, lower);
        if (typed.size() >= 3 && lower.startsWith(typed))
            distance = std::min(distance, 1);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return bestDistance <= limit ? best : QString();
}

} // namespace kerno::cli

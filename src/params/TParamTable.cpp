/*
 * Parses a parameter table file into items and five groups, derives the table's version, and
 * records each problem as a warning with the file and line. LoadFromLines walks the lines once: a
 * name section sets the columns, and a value section that follows one reads items until a line
 * fails to parse. Stray or malformed headers only produce warnings. After the walk, buildGroups
 * resolves each group's members from the defaults of three fixed parameters, and the version is
 * the default of parameter 1200. Both steps use FindParamByID, a linear search, so the first item
 * with a given ID is the one found.
 */
#include "params/TParamTable.h"

#include "common/Text.h"
#include "i18n/TextFileLines.h"
#include "params/ParamEditRules.h"

#include <QHash>

namespace kerno {

namespace {

// Headers must match the whole line exactly; a header with blanks around it is only warned about.
const QString kNameSection = QStringLiteral("[TABLE_KEY_NAME]");
const QString kValueSection = QStringLiteral("[TABLE_KEY_VALUE]");
const QLatin1String kKeyPrefix("key=,");
const QLatin1String kMaxPrefix("max=,");
const QLatin1String kValuePrefix("value=,");

} // namespace

QList<QByteArray> TParamTable::groupParamIDs(int groupNumber)
{
    // Group numbers outside 1 to GroupCountFixed give an empty list. Group g starts at 1134 +
    // 3*(g-1), so group 1 is 1134, 1135, 1136 and group 5 is 1146, 1147, 1148.
    QList<QByteArray> ids;
    if (groupNumber < 1 || groupNumber > GroupCountFixed)
        return ids;
    const int first = 1134 + 3 * (groupNumber - 1);
    for (int k = 0; k < 3; ++k)
        ids.append(QByteArray::number(first + k));
    return ids;
}

void TParamTable::warn(int line, const QString &message)
{
    // Callers pass 1-based line numbers; 0 marks a warning about the file as a whole.
    m_loadWarnings.append({m_fileName, line, message});
}

TParamTable::LoadOutcome TParamTable::LoadFromFile(const QString &FileName)
{
    m_fileName = FileName;
    // An unreadable file keeps its name for the warning and adds no items.
    const auto lines = readTextFileLines(FileName);
    if (!lines) {
        warn(0, lines.error());
        return LoadOutcome::Unreadable;
    }
    return LoadFromLines(lines.value(), FileName);
}

TParamTable::LoadOutcome TParamTable::LoadFromLines(const QStringList &lines, const QString &fileName)
{
    m_fileName = fileName;
    const qsizetype n = lines.size();
    bool columnsKnown = false;
    // The index of the value line that ended a section. The outer walk resumes on that line, and
    // this index keeps it from warning about the line a second time.
    qsizetype rejectedAt = -1;
    // Maps each ID to the 1-based line where it first appears, so a duplicate warning can name
    // that line.
    QHash<QByteArray, int> firstLineOfID;

    qsizetype i = 0;
    while (i < n) {
        const QString &line = lines.at(i);
        if (line == kNameSection) {
            // n - i - 1 counts the lines after the header, and fewer than two cannot hold both the
            // key and max lines. For example, a header on the last-but-one line leaves 1, and the
            // load stops.
            if (n - i - 1 < 2 || !lines.at(i + 1).startsWith(kKeyPrefix)
                || !lines.at(i + 2).startsWith(kMaxPrefix)) {
                warn(int(i + 1), QStringLiteral("\"%1\" must be followed by a \"key=,\" line and a "
                                                "\"max=,\" line; the rest of the file is not read")
                                     .arg(kNameSection));
                return LoadOutcome::Stopped;
            }
            // Only the key line is parsed; every value line after it is read against these
            // columns.
            FColumnDesc->ConvertFromCVSStr(lines.at(i + 1));
            columnsKnown = true;
            const QStringList &known = TParamColumnDesc::knownColumns();
            for (const QString &column : FColumnDesc->Columns())
                if (!known.contains(column))
                    warn(int(i + 2), QStringLiteral("unknown column \"%1\" is ignored").arg(column));
            // A missing paraId column only gives a warning. Items are still read, and any whose ID
            // comes out empty skip the duplicate and default checks below.
            if (FColumnDesc->GetColumnIndex(QStringLiteral("paraId")) < 0)
                warn(int(i + 2), QStringLiteral("there is no \"paraId\" column"));
            i += 3; // the "max=," line carries nothing the table needs
            continue;
        }
        // A value section is read only after the columns are known; otherwise it falls to the
        // warning below.
        if (line == kValueSection && columnsKnown) {
            qsizetype j = i + 1;
            while (j < n) {
                const QString &valueLine = lines.at(j);
                // Blank lines inside a section are skipped and do not end it.
                if (valueLine.trimmed().isEmpty()) {
                    ++j;
                    continue;
                }
                auto item = std::make_unique<TParamItem>();
                QStringList notes;
                // The first line that fails to parse ends the section. Only a line that starts
                // like a value line is warned about and remembered; any other line, such as the
                // next header, is left for the outer walk.
                if (!item->ConvertFromCVSStr(valueLine, *FColumnDesc, &notes)) {
                    if (valueLine.startsWith(kValuePrefix)) {
                        rejectedAt = j;
                        warn(int(j + 1), QStringLiteral("%1; the value section ends here")
                                             .arg(notes.join(QStringLiteral("; "))));
                    }
                    break;
                }
                for (const QString &note : std::as_const(notes))
                    warn(int(j + 1), note);
                if (!item->ParamID().isEmpty()) {
                    // A duplicate is still stored, but FindParamByID returns the first item with
                    // that ID, so the later one is never found by ID.
                    const auto seen = firstLineOfID.constFind(item->ParamID());
                    if (seen != firstLineOfID.cend())
                        warn(int(j + 1), QStringLiteral("parameter %1 was already given on line %2; "
                                                        "the first one is used")
                                             .arg(toText(item->ParamID()))
                                             .arg(seen.value()));
                    else
                        firstLineOfID.insert(item->ParamID(), int(j + 1));
                    const QString defaultProblem = ParamEditRules::checkDefault(*item);
                    if (!defaultProblem.isEmpty())
                        warn(int(j + 1), defaultProblem);
                }
                // The table takes ownership of every parsed item, including duplicates and items
                // that were warned about.
                FParamItems.push_back(std::move(item));
                ++j;
            }
            // The outer walk resumes at the line that ended the section, so a header there is
            // still handled.
            i = j;
            continue;
        }
        if (line == kValueSection) {
            warn(int(i + 1), QStringLiteral("\"%1\" comes before any \"%2\" section and is ignored")
                                 .arg(kValueSection, kNameSection));
        } else if (line.startsWith(kValuePrefix) && i != rejectedAt) {
            warn(int(i + 1), QStringLiteral("value line outside a \"%1\" section is ignored (a line "
                                            "above ended the section)")
                                 .arg(kValueSection));
        } else if (line != line.trimmed()
                   && (line.trimmed() == kNameSection || line.trimmed() == kValueSection)) {
            warn(int(i + 1), QStringLiteral("\"%1\" has blanks around it and is not taken as a "
                                            "section header")
                                 .arg(line.trimmed()));
        }
        ++i;
    }

    // A table with no items gets no groups and an empty version, yet the load still reports
    // Complete.
    if (FParamItems.empty()) {
        warn(0, columnsKnown ? QStringLiteral("the table holds no parameters")
                             : QStringLiteral("there is no \"%1\" section; the file holds no table")
                                   .arg(kNameSection));
        return LoadOutcome::Complete;
    }
    buildGroups();
    const TParamItem *versionItem = FindParamByID(versionParamID());
    // The version is the default text of 1200 turned into bytes; an item without a default gives
    // an empty version, which matches no device.
    FVersion = versionItem ? toBytes(versionItem->DefValue()) : QByteArray();
    if (FVersion.isEmpty())
        warn(0, QStringLiteral("the table has no version (a default value for parameter %1); no "
                               "device can be matched to it")
                    .arg(toText(versionParamID())));
    return LoadOutcome::Complete;
}

void TParamTable::buildGroups()
{
    FParamGroups.clear();
    for (int g = 1; g <= GroupCountFixed; ++g) {
        QStringList parts;
        // The non-empty defaults of the three holders are joined with blanks, so one member list
        // may run across them. For example, "10 11" and "12" give "10 11 12".
        for (const QByteArray &id : groupParamIDs(g)) {
            const TParamItem *holder = FindParamByID(id);
            if (holder && !holder->DefValue().isEmpty())
                parts.append(holder->DefValue());
        }
        const QString joined = parts.join(u' ');
        auto group = std::make_unique<TParamGroup>();
        group->setGroupID(QByteArray::number(g));
        for (const QString &member : joined.split(u' ')) {
            // Doubled blanks leave empty parts; they name no parameter (not even one whose ID is
            // empty because its line was short).
            if (member.isEmpty())
                continue;
            // A member that is not found only gives a warning; the group keeps the members found,
            // in list order.
            if (TParamItem *item = FindParamByID(toBytes(member)))
                group->addItem(item);
            else
                warn(0, QStringLiteral("group %1 lists parameter %2, which the table does not have")
                            .arg(g)
                            .arg(member));
        }
        // Every group number from 1 to 5 gets a group, even an empty one, so GroupCount() equals
        // GroupCountFixed after any load that has items.
        FParamGroups.push_back(std::move(group));
    }
}

TParamItem *TParamTable::FindParamByID(const QByteArray &ParamID) const
{
    // A duplicated ID returns the item from the earlier line.
    for (const auto &item : FParamItems)
        if (item->ParamID() == ParamID)
            return item.get();
    return nullptr;
}

const TParamGroup *TParamTable::group(int index) const
{
    // An index at or beyond GroupCount() returns null, as does any index before groups are built.
    if (index < 0 || index >= GroupCount())
        return nullptr;
    return FParamGroups[size_t(index)].get();
}

} // namespace kerno

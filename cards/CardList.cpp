#include "cards/CardList.h"

#include "cards/CardHistory.h"
#include "cards/PlatformFs.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The list's order: the Czech collator, letter case aside, whatever the user's locale, since the
// program speaks Czech. Names that differ only in case keep the order of their code units.
//
// Collating a large folder key by key costs more than reading it, so the usual characters of
// card names (ASCII and the Latin letters with accents) get their first-level weight from a
// small table that the collator itself fills at start; two names whose weights differ are
// ordered by them alone, exactly as the collator would order them. Names with equal weights,
// and names with other characters, go to the collator.
class CardNameOrder final {
public:
    CardNameOrder() : m_collator(QLocale(QLocale::Czech, QLocale::Czechia))
    {
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        buildTable();
    }

    // The first-level weights of the name, one byte each; false when the table does not cover it.
    bool weights(QStringView name, std::string& out) const
    {
        out.clear();
        const qsizetype n = name.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = name[i].unicode();
            if (c >= m_rank.size() || m_rank[c] == 0)
                return false;
            if (m_chRank != 0 && (c == u'c' || c == u'C') && i + 1 < n &&
                (name[i + 1] == u'h' || name[i + 1] == u'H')) {
                out.push_back(char(m_chRank));
                ++i;
                continue;
            }
            out.push_back(char(m_rank[c]));
        }
        return true;
    }

    int compare(QStringView a, QStringView b) const
    {
        const int c = m_collator.compare(a, b);
        return c != 0 ? c : a.compare(b);
    }

    QCollatorSortKey sortKey(const QString& name) const { return m_collator.sortKey(name); }

private:
    // A character counts as covered when the collator gives it one weight of its own at the first
    // level: the ASCII characters, and the letters that are an ASCII letter with accents.
    static bool coveredCandidate(char16_t c)
    {
        if (c >= 0x20 && c < 0x7f)
            return true;
        if (c < 0xc0 || c > 0x17f || c == 0xd7 || c == 0xf7)
            return false;
        const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
        if (decomposed.size() < 2 || decomposed.at(0).unicode() >= 0x80 || !decomposed.at(0).isLetter())
            return false;
        for (qsizetype i = 1; i < decomposed.size(); ++i)
            if (decomposed.at(i).category() != QChar::Mark_NonSpacing)
                return false;
        return true;
    }

    // True when the two texts have the same first-level weight: each then sorts before the other
    // followed by a later letter.
    bool sameWeight(const QString& a, const QString& b) const
    {
        return m_collator.compare(a + u'b', b + u'c') < 0 && m_collator.compare(b + u'b', a + u'c') < 0;
    }

    void buildTable()
    {
        m_rank.fill(0);
        QStringList units;
        for (char16_t c = 0x20; c < m_rank.size(); ++c)
            if (coveredCandidate(c))
                units.append(QString(QChar(c)));
        // "ch" is one letter, after "h", where the collator says so.
        const bool chLetter = m_collator.compare(QStringLiteral("cha"), QStringLiteral("hz")) > 0;
        if (chLetter)
            units.append(QStringLiteral("ch"));
        std::stable_sort(units.begin(), units.end(),
                         [this](const QString& a, const QString& b) { return m_collator.compare(a, b) < 0; });
        int rank = 0;
        for (qsizetype i = 0; i < units.size(); ++i) {
            if (i == 0 || !sameWeight(units.at(i - 1), units.at(i)))
                ++rank;
            if (rank > 255)
                break; // more weights than a byte holds: the rest stay with the collator
            if (units.at(i).size() == 2)
                m_chRank = quint8(rank);
            else
                m_rank[units.at(i).at(0).unicode()] = quint8(rank);
        }
    }

    QCollator m_collator;
    std::array<quint8, 0x180> m_rank{};
    quint8 m_chRank = 0;
};

const CardNameOrder& cardNameOrder()
{
    static const CardNameOrder order;
    return order;
}

// Up to sixteen weights packed for a quick comparison; the rest compared only on a tie.
struct Entry {
    quint64 head0 = 0;
    quint64 head1 = 0;
    quint32 index = 0; // the name's place in reading order
    bool covered = false;
};

} // namespace

CardNames::CardNames(const QStringList& names)
{
    for (const QString& name : names)
        append(name);
}

void CardNames::append(QStringView name)
{
    m_order.push_back(quint32(m_order.size()));
    m_text.append(name);
    m_start.push_back(quint32(m_text.size()));
}

QStringView CardNames::at(qsizetype i) const
{
    const quint32 j = m_order[std::size_t(i)];
    return QStringView(m_text).mid(m_start[j], m_start[j + 1] - m_start[j]);
}

void CardNames::removeAt(qsizetype i)
{
    m_order.erase(m_order.begin() + i);
}

qsizetype CardNames::indexOf(QStringView name) const
{
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i) == name)
            return i;
    return -1;
}

bool CardNames::sameAs(const CardNames& other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i) != other.at(i))
            return false;
    return true;
}

QStringList CardNames::toStringList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i).toString());
    return list;
}

void CardNames::sort()
{
    // One order, and so one collator, serves every thread: the start-up reads the list on its own.
    static std::mutex orderInUse;
    const std::lock_guard<std::mutex> lock(orderInUse);
    const CardNameOrder& order = cardNameOrder();
    const std::size_t n = m_order.size();
    // The names in reading order.
    auto name = [this](quint32 j) { return QStringView(m_text).mid(m_start[j], m_start[j + 1] - m_start[j]); };
    std::vector<Entry> entries(n);
    std::vector<quint32> restStart(n + 1, 0);
    std::string rest;
    std::string weights;
    std::size_t uncovered = 0;
    for (std::size_t j = 0; j < n; ++j) {
        Entry& e = entries[j];
        e.index = quint32(j);
        e.covered = order.weights(name(quint32(j)), weights);
        restStart[j] = quint32(rest.size());
        if (!e.covered) {
            ++uncovered;
            continue;
        }
        const std::size_t w = weights.size();
        for (std::size_t k = 0; k < 8; ++k)
            e.head0 = (e.head0 << 8) | (k < w ? quint8(weights[k]) : 0);
        for (std::size_t k = 8; k < 16; ++k)
            e.head1 = (e.head1 << 8) | (k < w ? quint8(weights[k]) : 0);
        if (w > 16)
            rest.append(weights, 16);
    }
    restStart[n] = quint32(rest.size());

    // Many names the table does not cover: one collation key each is cheaper than collating
    // pairs as they meet.
    if (uncovered > 1000) {
        std::vector<std::pair<QCollatorSortKey, quint32>> keyed;
        keyed.reserve(n);
        for (std::size_t j = 0; j < n; ++j)
            keyed.emplace_back(order.sortKey(name(quint32(j)).toString()), quint32(j));
        std::sort(keyed.begin(), keyed.end(), [&name](const auto& a, const auto& b) {
            const int c = a.first.compare(b.first);
            return c != 0 ? c < 0 : name(a.second).compare(name(b.second)) < 0;
        });
        for (std::size_t i = 0; i < n; ++i)
            m_order[i] = keyed[i].second;
        return;
    }

    const char* restData = rest.data();
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.covered && b.covered) {
            if (a.head0 != b.head0)
                return a.head0 < b.head0;
            if (a.head1 != b.head1)
                return a.head1 < b.head1;
            const quint32 lengthA = restStart[a.index + 1] - restStart[a.index];
            const quint32 lengthB = restStart[b.index + 1] - restStart[b.index];
            const quint32 length = std::min(lengthA, lengthB);
            const int c =
                length ? std::memcmp(restData + restStart[a.index], restData + restStart[b.index], length) : 0;
            if (c != 0)
                return c < 0;
            if (lengthA != lengthB)
                return lengthA < lengthB;
        }
        return order.compare(name(a.index), name(b.index)) < 0;
    });
    for (std::size_t i = 0; i < n; ++i)
        m_order[i] = entries[i].index;
}

CardNames ReadCardNames(const QString& folder)
{
    return ReadCardFolder(folder).names;
}

CardFolderRead ReadCardFolder(const QString& folder)
{
    CardFolderRead read;
    // Only regular files: a pipe or a device named like a card would block its opening.
    forEachRegularFile(
        folder, QLatin1StringView(".krt"), [&read](QStringView name) { read.names.append(name); }, &read.failure);
    read.names.sort();
    return read;
}

QStringList SortCardNames(const QStringList& names)
{
    CardNames sorted(names);
    sorted.sort();
    return sorted.toStringList();
}

bool CardFileExists(const QString& folder, const QString& fileName)
{
    const QFileInfo exact(QDir(folder).filePath(fileName));
    if (exact.exists() && !exact.isDir())
        return true;
    bool found = false;
    forEachRegularFile(folder, QLatin1StringView(".krt"),
                       [&](QStringView name) { found = found || name.compare(fileName, Qt::CaseInsensitive) == 0; });
    return found;
}

namespace {

// Makes the folder and every missing one above it, each new one for its owner only (mode 0700), as
// the desktop's rules ask for the user's data folders. False when it is not a folder afterwards.
bool makePrivateFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.path();
    if (parent == path || parent.isEmpty() || !makePrivateFolder(parent))
        return false;
    QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(path).isDir();
}

// The user's trash, made where it is missing, data folder included: without it Qt 6.4 would move
// the file into the current folder, or the card would be lost for good.
bool homeTrashReady()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        return false;
    const QString trash = QDir::cleanPath(data) + QStringLiteral("/Trash");
    return makePrivateFolder(trash + QStringLiteral("/files")) && makePrivateFolder(trash + QStringLiteral("/info")) &&
           QFileInfo(trash + QStringLiteral("/files")).isWritable() &&
           QFileInfo(trash + QStringLiteral("/info")).isWritable();
}

} // namespace

CardRemoval RemoveCardFile(const QString& path)
{
    if (MoveCardIntoHistory(path).isEmpty())
        return CardRemoval::IntoHistory;
    if (homeTrashReady() && QFile::moveToTrash(path))
        return CardRemoval::IntoTrash;
    QFile::remove(path);
    return CardRemoval::Deleted;
}

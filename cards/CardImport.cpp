/*
 * Turns the records of a CSV file into card files. DetectCsvFile(), ReadCsvPreview() and
 * DefaultColumnRoles() serve the choice of format and column roles, and that choice comes back as
 * an ImportPlan. CheckImport() and RunImport() each read the whole file anew and pass it through
 * the same steps: PlanRefusal(), resolve() once for the columns, then toCard() for each record.
 * The check writes nothing; the run also reserves file names, converts pictures and calls
 * WriteCard(). Trouble with one record becomes an ImportProblem and reading goes on, while a
 * CsvError or AppError that reaches the outer catch ends the work as the result's error text.
 */
#include "cards/CardImport.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/CardWriter.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "cards/TextFold.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>

#include <array>
#include <chrono>
#include <cmath>

namespace {

// The most records one import takes: the names met are kept to find doubles.
constexpr qint64 RecordCapacity = 1000000;
// Bounds two loops in RunImport(): the search for a free "X (n)" and the new attempts after
// CardExists.
constexpr int MaxFreeNameTries = 10000;
// Nine failed writes in a row are listed as skipped records; the tenth ends the import.
constexpr int MaxFailuresInARow = 10;

QString quoted(const QString& text)
{
    return u'\u201E' + text + u'\u201C';
}

// Takes one character as one or two UTF-16 units and must not be given an empty text. A surrogate
// pair is joined to its code point first, so the code shown is the character's own. Control
// characters appear by code alone: a tab gives "(U+0009)", an arrow "→ (U+2192)".
QString characterName(QStringView c)
{
    const char32_t code = c.size() == 2 ? QChar::surrogateToUcs4(c[0], c[1]) : c[0].unicode();
    const QString shown = code < 0x20 ? QString() : c.toString() + u' ';
    return QStringLiteral("%1(U+%2)").arg(shown).arg(quint32(code), 4, 16, QLatin1Char('0')).toUpper();
}

// Opens the file for reading, or throws with the system's reason.
std::unique_ptr<QFile> openCsv(const QString& path)
{
    // Callers hand the bare pointer to a CsvReader, so the returned file has to be kept for as
    // long as that reader is used.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw CannotOpenFile(path, file->errorString());
    return file;
}

// Falls back to a name counted from 1 when there are fewer headings than columns: with three
// headings, column index 3 becomes "Sloupec 4". ReadCsvPreview() makes up the same names for files
// without headings.
QString columnKey(const ImportPlan& plan, qsizetype column)
{
    return column < plan.headings.size() ? plan.headings[column] : QStringLiteral("Sloupec %1").arg(column + 1);
}

// The text a card may hold: what Windows-1250 cannot hold, and NUL, left out; each such character
// named once with its place.
// Whether a card can hold the character: Windows-1250 has a byte for it, and it is no NUL. A table
// of its own, since every character of every imported record is asked.
bool cardHolds(QChar c)
{
    // Filled once, on the first call; the language makes that initialisation thread-safe. The loop
    // starts at 1, so NUL keeps the false it was created with.
    static const std::array<bool, 0x10000> holds = [] {
        std::array<bool, 0x10000> t{};
        for (char32_t u = 1; u < 0x10000; ++u)
            t[u] = cp1250CanHold(QChar(char16_t(u)));
        return t;
    }();
    return holds[c.unicode()];
}

// A text that fits whole comes back as it is, without a copy being built. Otherwise the characters
// left out are reported in named, once for each different character, with the place of its first
// occurrence counted from 1. "a→b→" gives "ab" and a single entry for position 2.
QString storable(const QString& text, const QString& where, QStringList* named)
{
    qsizetype i = 0;
    while (i < text.size() && cardHolds(text[i]))
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    QStringList seen;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (cardHolds(c)) {
            out.append(c);
            continue;
        }
        // A surrogate pair is taken as one character, so it is reported once with its real code;
        // the second half is stepped over at the end of the loop.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!seen.contains(character)) {
            seen.append(character);
            named->append(QStringLiteral("%1: znak %2 na pozici %3 nelze uložit do karty; je vynechán.")
                              .arg(where, characterName(character))
                              .arg(i + 1));
        }
        i += length - 1;
    }
    return out;
}

// Lone CR and LF become CR LF, as the notes hold line breaks.
QString crlf(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A CR directly followed by LF is one break, so the LF is consumed with it; otherwise text
        // that already has CR LF would get doubled breaks. "a\rb\n\nc" becomes "a\r\nb\r\n\r\nc".
        if (c == u'\r') {
            out += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Where each part of a card is found in a record, worked out once for the whole file. An index of
// -1 means the plan has no such column. table and keys run in parallel: keys[i] belongs to the
// column table[i], so both must grow together.
struct Columns {
    qsizetype name = -1;
    qsizetype notes = -1;
    qsizetype picture = -1;
    QList<qsizetype> table;
    QStringList keys; // of the table columns, as stored
};

Columns resolve(const ImportPlan& plan, QList<ImportProblem>* columnProblems)
{
    Columns columns;
    for (qsizetype i = 0; i < plan.roles.size(); ++i) {
        switch (plan.roles[i]) {
        case ColumnRole::CardName:
            columns.name = i;
            break;
        case ColumnRole::Notes:
            columns.notes = i;
            break;
        case ColumnRole::Picture:
            columns.picture = i;
            break;
        case ColumnRole::TableRow: {
            const QString key = columnKey(plan, i);
            // A table line is stored as key=value, so a "=" inside the key would move the border
            // between the two. The column is dropped for the whole import, and the other columns
            // still go in.
            if (key.contains(u'=')) {
                columnProblems->append({0, 0,
                                        QStringLiteral("Sloupec %1: název obsahuje „=“, nemůže být klíčem řádku "
                                                       "tabulky; sloupec se nepřevezme.")
                                            .arg(quoted(key)),
                                        false});
                break;
            }
            QStringList named;
            // The key is reduced to storable characters here and not per record, so a bad
            // character in a heading is reported once and not again with each card.
            const QString kept = storable(key, QStringLiteral("Název sloupce %1").arg(quoted(key)), &named);
            for (const QString& n : named)
                columnProblems->append({0, 0, n, false});
            columns.table.append(i);
            columns.keys.append(kept);
            break;
        }
        case ColumnRole::Skip:
            break;
        }
    }
    return columns;
}

// The path of a picture the record names, inside the CSV file's folder; throws with the reason
// when it would leave it or is not a file.
QString picturePath(const QString& csvFolder, const QString& cell)
{
    // Backslashes count as separators too. "\\server\a.png" therefore becomes "//server/a.png" and
    // is refused as not relative, just like "C:\a.png".
    QString relative = cell;
    relative.replace(u'\\', u'/');
    if (relative.startsWith(u'/') || (relative.size() >= 2 && relative[1] == u':'))
        throw AppError(QStringLiteral("cesta k obrázku %1 není relativní ke složce souboru CSV").arg(quoted(cell)));
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw AppError(QStringLiteral("cesta k obrázku %1 je prázdná").arg(quoted(cell)));
    // The names are appended directly, so csvFolder has to end with "/".
    QString path = csvFolder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A colon is refused in later parts as well: on Windows it can name a drive or a stream of
        // a file, not a plain entry of the folder.
        if (part == u".." || part.contains(u':'))
            throw AppError(QStringLiteral("cesta k obrázku %1 vede mimo složku souboru CSV").arg(quoted(cell)));
        if (part == u".")
            continue;
        path += part;
        // Asked at each step of the path and not just at its end, since a link in the middle would
        // lead out of the folder as well.
        const EntryKind kind = entryKindOf(path);
        if (kind == EntryKind::Link)
            throw AppError(QStringLiteral("cesta k obrázku %1 vede přes odkaz").arg(quoted(cell)));
        if (kind == EntryKind::Missing)
            throw AppError(QStringLiteral("obrázek %1 nebyl nalezen").arg(quoted(cell)));
        const bool last = i + 1 == parts.size();
        // Inner parts must be directories and the last part a file.
        if (last ? kind != EntryKind::File : kind != EntryKind::Directory)
            throw AppError(QStringLiteral("obrázek %1 není soubor").arg(quoted(cell)));
        if (!last)
            path += u'/';
    }
    return path;
}

// One record as a card, or the reasons it makes none.
struct RecordCard {
    // Once refusal is set, the other fields may be only partly filled and are not to be written.
    QString name;
    CardContent content;
    // Resolved but not yet read. RunImport() loads the file; CheckImport() never opens it.
    QString picturePath;
    QStringList notes; // left out, reduced
    QString refusal;   // the record makes no card
};

// Builds the card from the record alone: it looks neither at the card folder nor at other records,
// so doubles and names already taken are left to the callers. What cannot be stored in a cell
// costs a note and the card is still made; an unusable name or a part over its capacity refuses
// the whole record.
RecordCard toCard(const CsvRecord& record, const ImportPlan& plan, const Columns& columns)
{
    RecordCard card;
    auto cell = [&](qsizetype column) {
        // Records may be shorter than the heading row; a missing field, like a column of -1, reads
        // as empty.
        return column >= 0 && column < record.fields.size() ? UnprotectFormula(record.fields[column]) : QString();
    };
    card.name = cell(columns.name);
    if (card.name.isEmpty()) {
        card.refusal = QStringLiteral("prázdné jméno karty");
        return card;
    }
    if (const QString refusal = NameRefusal(card.name); !refusal.isEmpty()) {
        card.refusal = refusal;
        return card;
    }
    // The name must fit with CopySuffixRoom to spare, because RunImport() may have to append "
    // (2)" or a higher number to it.
    if (!CardNameFits(card.name, CopySuffixRoom)) {
        card.refusal = QStringLiteral("jméno %1 je delší, než soubor karty pojme").arg(quoted(card.name));
        return card;
    }
    qsizetype tableBytes = 0;
    for (qsizetype i = 0; i < columns.table.size(); ++i) {
        const QString value = cell(columns.table[i]);
        // An empty cell makes no table line at all, not a line with an empty value.
        if (value.isEmpty())
            continue;
        const QString heading = columnKey(plan, columns.table[i]);
        // A line break would split the value into two table lines, so the value is left out with a
        // note while the card is kept.
        if (value.contains(u'\r') || value.contains(u'\n')) {
            card.notes.append(QStringLiteral("Sloupec %1: hodnota obsahuje konec řádku, nemůže být řádkem tabulky; "
                                             "je vynechána.")
                                  .arg(quoted(heading)));
            continue;
        }
        // The key was already filtered by resolve(); just the value is filtered here. Since
        // Windows-1250 uses one byte for a character, the line's size in characters is also its
        // size in bytes.
        const QString line =
            columns.keys[i] + u'=' + storable(value, QStringLiteral("Sloupec %1").arg(quoted(heading)), &card.notes);
        if (line.size() > TableLineCapacity) {
            card.refusal =
                QStringLiteral("hodnota ve sloupci %1 je delší, než řádek tabulky pojme").arg(quoted(heading));
            return card;
        }
        // Two bytes are added for the line end: "Barva=modrá" has 11 characters and counts as 13.
        tableBytes += line.size() + 2;
        card.content.table.append(line);
    }
    if (tableBytes > TableByteCapacity) {
        card.refusal = QStringLiteral("tabulka je větší, než karta pojme");
        return card;
    }
    if (columns.notes >= 0) {
        // Breaks are converted before the size is measured, so each counts as the two characters
        // that are stored.
        card.content.notes = storable(crlf(cell(columns.notes)), QStringLiteral("Poznámky"), &card.notes);
        // The number of lines is one more than the number of breaks: "a\r\nb" has two lines, and
        // empty notes count as one.
        if (card.content.notes.size() > NotesCapacity || card.content.notes.count(u'\n') + 1 > NotesLineCapacity) {
            card.refusal = QStringLiteral("poznámky jsou delší, než karta pojme");
            return card;
        }
    }
    if (columns.picture >= 0) {
        const QString picture = cell(columns.picture);
        if (!picture.isEmpty()) {
            try {
                // The cell is taken relative to the CSV file's folder, not to the working
                // directory. A path that is refused costs the card its picture but not its
                // existence.
                card.picturePath = picturePath(QFileInfo(plan.source.csvPath).absolutePath() + u'/', picture);
            } catch (const AppError& e) {
                card.notes.append(QStringLiteral("Obrázek: %1; karta bude bez obrázku.").arg(e.text()));
            }
        }
    }
    return card;
}

// Calls progressed at most a few times a second, and for the last record.
class Pace final {
public:
    explicit Pace(const TransferProgress& progress) : m_progress(progress) {}
    void tell(qint64 done, qint64 total, bool force = false)
    {
        if (!m_progress.progressed)
            return;
        const auto now = std::chrono::steady_clock::now();
        // At least 50 ms lie between two calls, so however fast the records go by there are at
        // most about 20 a second. force passes regardless, which RunImport() uses for the final
        // count.
        if (force || now - m_last >= std::chrono::milliseconds(50)) {
            m_last = now;
            m_progress.progressed(done, total);
        }
    }
    // Not slowed down like tell(): the callback is asked at each call, here once per record. An
    // unset callback means the work cannot be cancelled.
    bool cancelled() const { return m_progress.cancelled && m_progress.cancelled(); }

private:
    // A reference and not a copy: the TransferProgress must outlive this object.
    const TransferProgress& m_progress;
    std::chrono::steady_clock::time_point m_last{};
};

// Once the list is full, further problems are dropped without a sign. Callers therefore count them
// separately, and the report gets the number not shown from the difference.
void keep(QList<ImportProblem>& list, ImportProblem problem)
{
    if (list.size() < ProblemListCapacity)
        list.append(std::move(problem));
}

// The record's problems as a list's entries.
void listProblems(const RecordCard& card, qint64 number, qint64 line, QList<ImportProblem>& skipped,
                  QList<ImportProblem>& notes, qint64& skippedCount, qint64& noteCount)
{
    // A refused record yields its refusal alone; notes gathered before the refusal are dropped,
    // since they speak of a card that is not made.
    if (!card.refusal.isEmpty()) {
        keep(skipped, {number, line, card.refusal, true});
        ++skippedCount;
        return;
    }
    for (const QString& n : card.notes) {
        keep(notes, {number, line, n, false});
        ++noteCount;
    }
}

} // namespace

QString ColumnRoleName(ColumnRole role)
{
    switch (role) {
    case ColumnRole::CardName:
        return QStringLiteral("Jméno karty");
    case ColumnRole::Notes:
        return QStringLiteral("Poznámky");
    case ColumnRole::Picture:
        return QStringLiteral("Obrázek");
    case ColumnRole::TableRow:
        return QStringLiteral("Řádek tabulky");
    case ColumnRole::Skip:
        return QStringLiteral("Vynechat");
    }
    return {};
}

// Throws when the file cannot be opened. The first CsvDetectionBytes decide the format; the rest
// of the file can change just the encoding, not the separator found.
CsvFormat DetectCsvFile(const QString& path)
{
    const auto file = openCsv(path);
    const QByteArray head = file->read(CsvDetectionBytes);
    CsvFormat format = DetectCsvFormat(head, file->atEnd());
    // A file whose start is all ASCII may hold its first letter with a diacritic much later: the
    // rest is looked at too (within a bound), so that UTF-8 is not read as Windows-1250.
    if (format.encoding == CsvEncoding::Windows1250 && Utf8Verdict(head, file->atEnd()) == -1) {
        // 256 MiB. When nothing decisive is found up to there, the encoding stays Windows-1250.
        constexpr qint64 LookBytes = qint64(256) << 20;
        // Each piece starts on a character: the head ended on ASCII, and a piece that ends inside
        // a sequence carries its tail into the next.
        QByteArray carry;
        while (!file->atEnd() && file->pos() < LookBytes) {
            QByteArray piece = carry + file->read(1 << 20);
            qsizetype cut = piece.size();
            // Steps back over at most three continuation bytes (10xxxxxx), then over the lead byte
            // before them. If a piece ends between the bytes C4 8D of "č", the C4 is carried over
            // and the next piece begins with C4 8D. A complete character at the end is carried
            // too, which does no harm, as it is judged with the next piece.
            while (cut > 0 && (uchar(piece[cut - 1]) & 0xC0) == 0x80 && piece.size() - cut < 3)
                --cut;
            if (cut > 0 && uchar(piece[cut - 1]) >= 0xC0)
                --cut;
            carry = piece.mid(cut);
            piece.truncate(cut);
            const int verdict = Utf8Verdict(piece, false);
            // The first piece with a clear verdict settles it: 1 switches to UTF-8, 0 keeps
            // Windows-1250. On -1 the search goes on.
            if (verdict >= 0) {
                if (verdict == 1)
                    format.encoding = CsvEncoding::Utf8;
                break;
            }
        }
    }
    return format;
}

// CsvError and AppError do not leave this function; their text goes into preview.error, and
// records read before the error stay in the preview.
CsvPreview ReadCsvPreview(const ImportSource& source, int records)
{
    CsvPreview preview;
    try {
        const auto file = openCsv(source.csvPath);
        CsvReader reader(file.get(), source.encoding, source.separator);
        CsvRecord record;
        bool first = true;
        qsizetype columns = 0;
        // The preview shows the start of each cell: what it keeps stays small however long the
        // records are.
        constexpr qsizetype ShownCharacters = 2000;
        // Counted in characters, not bytes, over all cells kept, headings included.
        constexpr qsizetype PreviewCapacity = qsizetype(16) << 20;
        qsizetype kept = 0;
        // The limits are tested before next(), so no record is read just to be thrown away.
        while (preview.records.size() < records && kept < PreviewCapacity && reader.next(record)) {
            const bool heading = first && source.headings; // the keys, kept whole
            for (QString& field : record.fields) {
                field = UnprotectFormula(field);
                if (!heading && field.size() > ShownCharacters)
                    field.truncate(ShownCharacters);
                // truncate() may leave the long buffer allocated; without giving it back, the
                // count in kept would say little about the memory held.
                field.squeeze();
                // The 8 stands in for the cost of a cell itself, so that records of countless
                // empty cells reach the limit too.
                kept += field.size() + 8;
            }
            if (first && source.headings) {
                // The heading row goes into headings alone and does not count towards the records
                // asked for.
                preview.headings = record.fields;
                first = false;
                continue;
            }
            first = false;
            columns = std::max(columns, record.fields.size());
            preview.records.append(record.fields);
            preview.lines.append(record.line);
        }
        // Without a heading row the widest record sets the number of columns: records of two and
        // four fields give "Sloupec 1" to "Sloupec 4".
        if (!source.headings) {
            for (qsizetype i = 0; i < columns; ++i)
                preview.headings.append(QStringLiteral("Sloupec %1").arg(i + 1));
        }
    } catch (const CsvError& e) {
        preview.error = e.text();
    } catch (const AppError& e) {
        preview.error = e.text();
    }
    return preview;
}

// Proposes roles that satisfy PlanRefusal() as far as the single name column goes: whenever there
// is a column, exactly one is CardName. Columns not recognised stay table rows.
QList<ColumnRole> DefaultColumnRoles(const QStringList& headings, bool hasHeadings)
{
    const qsizetype n = headings.size();
    QList<ColumnRole> roles(n, ColumnRole::TableRow);
    if (n == 0)
        return roles;
    // The exact layout Karta, table columns, Poznámky, Obrázek. Having at least three columns
    // keeps the three indexes apart. A picture column is proposed here alone; under other layouts
    // it becomes a table row until the user changes it.
    if (hasHeadings && n >= 3 && headings[0] == u"Karta" && headings[n - 2] == u"Poznámky" &&
        headings[n - 1] == u"Obrázek") {
        roles[0] = ColumnRole::CardName;
        roles[n - 2] = ColumnRole::Notes;
        roles[n - 1] = ColumnRole::Picture;
        return roles;
    }
    // The first column is the name unless a heading says otherwise.
    qsizetype name = 0;
    qsizetype notes = -1;
    if (hasHeadings) {
        for (qsizetype i = 0; i < n; ++i) {
            // Headings are compared in folded form, so words added to these comparisons must be
            // written as FoldText() returns them.
            const QString folded = FoldText(headings[i].trimmed());
            if (folded == u"karta" || folded == u"jmeno" || folded == u"nazev" || folded == u"name") {
                name = i;
                break;
            }
        }
        // Runs after the name column is settled, so that column cannot be given a second role. The
        // first match wins.
        for (qsizetype i = 0; i < n; ++i) {
            const QString folded = FoldText(headings[i].trimmed());
            if (i != name && (folded == u"poznamky" || folded == u"notes")) {
                notes = i;
                break;
            }
        }
    }
    roles[name] = ColumnRole::CardName;
    if (notes >= 0)
        roles[notes] = ColumnRole::Notes;
    return roles;
}

// Returns the reason the roles cannot be used, or an empty text. CheckImport() and RunImport() ask
// it first, and resolve() and toCard() build on there being one name column.
QString PlanRefusal(const ImportPlan& plan)
{
    const auto count = [&](ColumnRole role) { return plan.roles.count(role); };
    if (count(ColumnRole::CardName) != 1)
        return QStringLiteral("Jméno karty musí být právě jeden sloupec.");
    if (count(ColumnRole::Notes) > 1)
        return QStringLiteral("Poznámky mohou být nejvýše jeden sloupec.");
    if (count(ColumnRole::Picture) > 1)
        return QStringLiteral("Obrázek může být nejvýše jeden sloupec.");
    if (count(ColumnRole::TableRow) > CsvKeyColumnCapacity)
        return QStringLiteral("Řádků tabulky může být nejvýše %1 sloupců.").arg(CsvKeyColumnCapacity);
    return {};
}

// Record 0 means the problem belongs to no record; the line is then named if there is one,
// otherwise the text stands alone.
QString ProblemText(const ImportProblem& problem)
{
    if (problem.record <= 0)
        return problem.line > 0 ? QStringLiteral("Řádek %1: %2").arg(problem.line).arg(problem.text) : problem.text;
    return QStringLiteral("Záznam %1 (řádek %2): %3").arg(problem.record).arg(problem.line).arg(problem.text);
}

// A dry run of the reading half of RunImport(). It neither looks into the card folder nor opens
// pictures, so cards that already exist and pictures that cannot be decoded show up first in the
// import itself. When it is cancelled or stopped by an error, the counts cover the records up to
// there.
ImportCheck CheckImport(const ImportPlan& plan, const TransferProgress& progress)
{
    ImportCheck check;
    if (const QString refusal = PlanRefusal(plan); !refusal.isEmpty()) {
        check.error = refusal;
        return check;
    }
    QList<ImportProblem> notes;
    const Columns columns = resolve(plan, &notes);
    for (const ImportProblem& p : notes) {
        keep(check.problems, p);
        ++check.problemCount;
    }
    Pace pace(progress);
    try {
        const auto file = openCsv(plan.source.csvPath);
        const qint64 size = file->size();
        CsvReader reader(file.get(), plan.source.encoding, plan.source.separator);
        CsvRecord record;
        // The heading row is passed over before counting, so record 1 is the first row of data.
        bool first = plan.source.headings;
        QHash<QString, qint64> names; // folded name → record
        while (reader.next(record)) {
            if (first) {
                first = false;
                continue;
            }
            if (pace.cancelled()) {
                check.cancelled = true;
                return check;
            }
            const qint64 number = ++check.records;
            if (number > RecordCapacity) {
                check.error = QStringLiteral("Soubor má více než %1 záznamů.").arg(RecordCapacity);
                return check;
            }
            RecordCard card = toCard(record, plan, columns);
            // Just a record that is accepted takes its name: after a refused "Alena", a later
            // "Alena" can still pass. Names are compared blind to case, so "ALENA" after an
            // accepted "Alena" is a double.
            if (card.refusal.isEmpty()) {
                const QString folded = card.name.toCaseFolded();
                const auto it = names.constFind(folded);
                if (it != names.cend())
                    card.refusal = QStringLiteral("jméno %1 má už záznam %2").arg(quoted(card.name)).arg(*it);
                else
                    names.insert(folded, number);
            }
            // Refusals go through a list of their own because listProblems() separates them from
            // notes, while the check shows both in one list. check.skipped is raised inside the
            // call; problemCount is raised here.
            QList<ImportProblem> skipped;
            qint64 noteCount = 0;
            listProblems(card, number, record.line, skipped, check.problems, check.skipped, noteCount);
            check.problemCount += noteCount + skipped.size();
            for (ImportProblem& p : skipped)
                keep(check.problems, std::move(p));
            // Progress is told in bytes, as the number of records is not known before the end.
            // RunImport() tells it in records.
            pace.tell(reader.bytesRead(), size);
        }
    } catch (const CsvError& e) {
        check.error = e.text();
    } catch (const AppError& e) {
        check.error = e.text();
    }
    return check;
}

// Returns the picture as BMP bytes of at most room, or throws AppError. *reduced tells whether it
// had to be made smaller, so reduced must not be null.
QByteArray PictureForCard(const QByteArray& bytes, qint64 room, bool* reduced)
{
    *reduced = false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Recognised from the content, so a wrong file extension does no harm.
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "png" && format != "jpeg" && format != "gif")
        throw AppError(QStringLiteral("soubor není obrázek BMP, PNG, JPEG ani GIF"));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw AppError(QStringLiteral("obrázek nelze přečíst"));
    // A BMP that fits is passed on byte for byte; one that is too large goes through the scaling
    // below like the other formats.
    if (format == "bmp" && bytes.startsWith("BM") && bytes.size() <= room) {
        // Stored as it is; only checked to decode, as the card's picture view will decode it.
        QImage image;
        if (!image.loadFromData(bytes, "BMP"))
            throw AppError(QStringLiteral("obrázek BMP nelze přečíst"));
        return bytes;
    }
    // A 32-bit BMP for a picture with transparency, 24-bit otherwise.
    auto bmpSize = [](QSize s) { return qint64(s.width()) * 4 * s.height() + 1024; };
    QSize target = size;
    // Size grows with the area, so each side shrinks by the square root of the ratio, with 2 % to
    // spare. A picture of 4000 × 3000 needs 48,001,024 bytes by the estimate; for a room of
    // 12,000,000 the factor is about 0.49, giving 1959 × 1469 and 11,512,108 bytes in one pass.
    // The loop also stops when a side is down to 1.
    while (bmpSize(target) > room && target.width() > 1 && target.height() > 1) {
        const double f = std::sqrt(double(room) / double(bmpSize(target))) * 0.98;
        target = QSize(std::max(1, int(target.width() * f)), std::max(1, int(target.height() * f)));
        *reduced = true;
    }
    // Set before read(), so the reader can scale while decoding where the format allows it.
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("obrázek nelze přečíst: %1").arg(reader.errorString()));
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                    : image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (!image.save(&sink, "BMP"))
        throw AppError(QStringLiteral("obrázek nelze převést na BMP"));
    // The loop above worked with an estimate, and may have stopped at a side of 1; the real size
    // is what has to fit.
    if (out.size() > room)
        throw AppError(QStringLiteral("obrázek se nepodařilo zmenšit"));
    return out;
}

// Writes the cards one by one as the records are read, so cards written before a cancel or an
// error remain. total serves the progress display alone. A record passes through toCard(), the
// test for doubles, its picture, the choice of name and WriteCard(), in that order, and a refusal
// on the way keeps it from being written.
ImportReport RunImport(const ImportPlan& plan, qint64 total, const TransferProgress& progress)
{
    ImportReport report;
    if (const QString refusal = PlanRefusal(plan); !refusal.isEmpty()) {
        report.error = refusal;
        return report;
    }
    QList<ImportProblem> columnNotes;
    const Columns columns = resolve(plan, &columnNotes);
    for (const ImportProblem& p : columnNotes) {
        keep(report.notes, p);
        ++report.noteCount;
    }
    // The folder is listed once; the names taken, and those this import takes, are reserved.
    QHash<QString, QString> taken; // folded file name → file name
    {
        QString failure;
        forEachRegularFile(
            plan.cardFolder, QLatin1StringView(".krt"),
            [&](QStringView name) { taken.insert(name.toString().toCaseFolded(), name.toString()); }, &failure);
        // Without a full listing, names already taken could go unnoticed, so the import ends
        // before the first card is written.
        if (!failure.isEmpty()) {
            report.error = failure;
            return report;
        }
        // Entries of other kinds take a name too.
        const QStringList all =
            QDir(plan.cardFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Names found above are not overwritten.
        for (const QString& entry : all)
            if (!taken.contains(entry.toCaseFolded()))
                taken.insert(entry.toCaseFolded(), entry);
    }
    const QString suffix = QString::fromUtf16(CardSuffix);
    Pace pace(progress);
    // Kept apart from taken: a name repeated within the CSV file is refused whatever plan.existing
    // says, while a name found in the folder is handled by plan.existing.
    QSet<QString> seen; // folded names of this file
    qint64 number = 0;
    int failures = 0; // cards in a row that could not be written
    try {
        const auto file = openCsv(plan.source.csvPath);
        CsvReader reader(file.get(), plan.source.encoding, plan.source.separator);
        CsvRecord record;
        bool first = plan.source.headings;
        while (reader.next(record)) {
            if (first) {
                first = false;
                continue;
            }
            if (pace.cancelled()) {
                report.cancelled = true;
                break;
            }
            ++number;
            if (number > RecordCapacity) {
                report.error = QStringLiteral("Soubor má více než %1 záznamů.").arg(RecordCapacity);
                break;
            }
            // A total that is too small, or 0, is raised to the current number, so progress never
            // passes the end.
            pace.tell(number, std::max(total, number));
            RecordCard card = toCard(record, plan, columns);
            if (card.refusal.isEmpty()) {
                const QString folded = card.name.toCaseFolded();
                if (seen.contains(folded))
                    card.refusal = QStringLiteral("jméno %1 má už jiný záznam").arg(quoted(card.name));
                else
                    seen.insert(folded);
            }
            // Pictures are read after the cheap refusals, so no file is decoded for a record that
            // makes no card.
            if (card.refusal.isEmpty() && !card.picturePath.isEmpty()) {
                try {
                    QFile picture(card.picturePath);
                    // A file somewhat over the capacity may still fit once converted and reduced;
                    // beyond four times the capacity it is refused before being read into memory.
                    if (picture.size() > PictureByteCapacity() * 4)
                        throw AppError(QStringLiteral("soubor obrázku je příliš velký"));
                    if (!picture.open(QIODevice::ReadOnly))
                        throw CannotOpenFile(card.picturePath, picture.errorString());
                    const QByteArray bytes = picture.readAll();
                    qint64 used = 0;
                    for (const QString& line : card.content.table)
                        used += line.size() + 2;
                    used += card.content.notes.size();
                    // Table, notes and picture share MaxUnpackedBytes, so the picture gets what
                    // the texts leave, but no more than its own capacity less 64 KiB.
                    const qint64 room =
                        std::min<qint64>(PictureByteCapacity() - 64 * 1024, qint64(MaxUnpackedBytes) - used);
                    bool reduced = false;
                    card.content.picture = PictureForCard(bytes, room, &reduced);
                    if (reduced)
                        card.notes.append(QStringLiteral("Obrázek %1 byl zmenšen, aby se vešel do karty.")
                                              .arg(quoted(FileNamePart(card.picturePath))));
                } catch (const AppError& e) {
                    card.notes.append(QStringLiteral("Obrázek: %1; karta je bez obrázku.").arg(e.text()));
                }
            }
            if (!card.refusal.isEmpty()) {
                listProblems(card, number, record.line, report.skipped, report.notes, report.skippedCount,
                             report.noteCount);
                continue;
            }
            // The name the card is written under, and how.
            QString name = card.name;
            CardWriteOptions options;
            options.level = 3;
            // With CreateNew a file that appeared after the listing is reported by CardExists and
            // not overwritten.
            options.mode = CardWriteMode::CreateNew;
            // The folder was listed above, blind to case, and every name written since is noted.
            options.caseBlindCheck = false;
            auto existing = taken.constFind((name + suffix).toCaseFolded());
            bool skip = false;
            int tries = 0;
            QString failed;
            // A further round is made only after CardExists; the other outcomes leave the loop:
            // written, skipped, or failed with a reason.
            for (;;) {
                if (existing != taken.cend()) {
                    if (plan.existing == ExistingCard::Skip) {
                        skip = true;
                    } else if (plan.existing == ExistingCard::Replace) {
                        // The card as it is spelled in the folder is the one replaced.
                        name = CardNameOf(*existing);
                        options.mode = CardWriteMode::Replace;
                        options.keepVersion = true;
                    } else {
                        // Numbers are appended to card.name and not to name, so a further round
                        // cannot produce "Alena (2) (3)". With "Alena" and "Alena (2)" taken, the
                        // result is "Alena (3)".
                        int n = 2;
                        while (n < MaxFreeNameTries &&
                               taken.contains((card.name + QStringLiteral(" (%1)").arg(n) + suffix).toCaseFolded()))
                            ++n;
                        // Thrown outside the inner try, so it ends the whole import and not just
                        // this record.
                        if (n >= MaxFreeNameTries)
                            throw AppError(
                                QStringLiteral("Chyba: pro kartu \"%1\" se nenašlo volné jméno.").arg(card.name));
                        name = card.name + QStringLiteral(" (%1)").arg(n);
                    }
                }
                if (skip)
                    break;
                try {
                    WriteCard(plan.cardFolder, name, card.content, options);
                    break;
                } catch (const CardExists&) {
                    // Another copy of the program wrote it meanwhile: that name is taken now.
                    taken.insert((name + suffix).toCaseFolded(), name + suffix);
                    // The insert may have moved the table, so the old iterator cannot be used
                    // further. The lookup goes by card.name again: plan.existing is then applied
                    // to the name the record asked for, and a search for a free number starts over
                    // with the new entry known.
                    existing = taken.constFind((card.name + suffix).toCaseFolded());
                    if (++tries > MaxFreeNameTries)
                        throw;
                } catch (const AppError& e) {
                    // One card that cannot be written is listed; a run of them (a full disk, a
                    // folder that went away) ends the import.
                    if (++failures >= MaxFailuresInARow)
                        throw;
                    failed = e.text();
                    break;
                }
            }
            // The notes of a card that could not be written are not listed, just the reason.
            if (!failed.isEmpty()) {
                keep(report.skipped, {number, record.line, failed, true});
                ++report.skippedCount;
                continue;
            }
            // Failures count in a row: a card written, or skipped because it exists, starts the
            // count anew. Records refused earlier never get here and leave it as it is.
            failures = 0;
            if (skip) {
                keep(report.skipped,
                     {number, record.line, QStringLiteral("karta %1 již existuje").arg(quoted(card.name)), true});
                ++report.skippedCount;
                continue;
            }
            // Reserves the name really used. After "Alena" was written as "Alena (2)", a later
            // record named "Alena (2)" finds that name taken.
            taken.insert((name + suffix).toCaseFolded(), name + suffix);
            report.written.append(name + suffix);
            ++report.imported;
            // With Replace the name may differ in letter case alone, which is no renaming.
            if (name != card.name && options.mode == CardWriteMode::CreateNew)
                report.renamed.append(QStringLiteral("%1 → %2").arg(quoted(card.name), quoted(name)));
            // The refusal is empty here, so this adds just the notes, and only once the card has
            // been written.
            listProblems(card, number, record.line, report.skipped, report.notes, report.skippedCount,
                         report.noteCount);
        }
    } catch (const CsvError& e) {
        report.error = e.text();
    } catch (const AppError& e) {
        report.error = e.text();
    }
    // Reached after a cancel or an error as well, so the display ends on the last record counted.
    pace.tell(number, std::max(total, number), true);
    return report;
}

// Sections without content are left out. Where a list was cut at its capacity, the difference
// between count and list size gives the "… a dalších" line.
QString ImportReportText(const ImportReport& report)
{
    QStringList lines;
    lines.append(QStringLiteral("Importováno karet: %1.").arg(report.imported));
    if (report.cancelled)
        lines.append(QStringLiteral("Import byl zrušen; karty zapsané do té doby zůstávají."));
    if (!report.error.isEmpty())
        lines.append(QStringLiteral("Import se zastavil: %1").arg(report.error));
    if (report.skippedCount > 0) {
        lines.append(QStringLiteral("Přeskočeno záznamů: %1.").arg(report.skippedCount));
        for (const ImportProblem& p : report.skipped)
            lines.append(QStringLiteral("  ") + ProblemText(p));
        if (report.skippedCount > report.skipped.size())
            lines.append(QStringLiteral("  … a dalších %1.").arg(report.skippedCount - report.skipped.size()));
    }
    if (!report.renamed.isEmpty()) {
        lines.append(QStringLiteral("Přejmenované karty (jméno už bylo použito): %1.").arg(report.renamed.size()));
        for (const QString& r : report.renamed)
            lines.append(QStringLiteral("  ") + r);
    }
    if (report.noteCount > 0) {
        lines.append(QStringLiteral("Upozornění: %1.").arg(report.noteCount));
        for (const ImportProblem& p : report.notes)
            lines.append(QStringLiteral("  ") + ProblemText(p));
        if (report.noteCount > report.notes.size())
            lines.append(QStringLiteral("  … a dalších %1.").arg(report.noteCount - report.notes.size()));
    }
    // The cards are named one by one only when the import ended early, so the user can see which
    // records already became cards.
    if (report.imported > 0 && (report.cancelled || !report.error.isEmpty())) {
        lines.append(QStringLiteral("Zapsané karty:"));
        for (const QString& w : report.written)
            lines.append(QStringLiteral("  ") + CardNameOf(w));
    }
    return lines.join(u'\n');
}

/*
 * Exports cards to one CSV file in two passes, since the heading line must name the key columns
 * before the first record is written. gather reads the cards, gives their rows columns and
 * collects the skipped cards and the texts an encoding cannot hold. write turns the cards left in
 * m_cards into records, reading again those whose content was not kept, and puts their pictures
 * into a folder beside the file. It relies on the columns in m_keys and m_columns, so gather must
 * have run to its end first. ExportResultText words the outcome.
 */
#include "cards/CardExport.h"

#include "app/AppError.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"

#include <QFileInfo>

#include <chrono>

namespace {

// What the first pass keeps of the cards in memory, so that the second need not read them again.
constexpr qint64 KeptBytesBudget = qint64(256) << 20;
// The file is handed to the disk in pieces of about this size.
constexpr qsizetype FlushBytes = 1 << 20;

// An estimate for the memory budget, not an exact size: two bytes for each UTF-16 unit of text,
// the picture's bytes as they are, and 32 more for each table line. Notes of 100 characters with
// the one line "a=1" count 200 + 6 + 32 = 238.
qint64 contentBytes(const CardContent& c)
{
    qint64 n = c.notes.size() * 2 + c.picture.size();
    for (const QString& line : c.table)
        n += line.size() * 2 + 32;
    return n;
}

// A table line's key and value: split at the first "="; a line without one is all value, under
// the empty key, so that its text comes back (as "=" and the text).
std::pair<QStringView, QStringView> splitLine(const QString& line)
{
    // The views point into the line's own text, so the caller must keep that string alive and
    // unchanged while it uses them. A later "=" stays in the value: "a=b=c" gives "a" and "b=c".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {QStringView(), QStringView(line)};
    return {QStringView(line).left(eq), QStringView(line).mid(eq + 1)};
}

// Passes progress on to the caller's callbacks, at most once in 50 ms unless forced, so that many
// small cards do not flood the receiver. Either callback may be unset. The TransferProgress is
// held by reference and must outlive this object.
class Pace final {
public:
    explicit Pace(const TransferProgress& progress) : m_progress(progress) {}
    void tell(qint64 done, qint64 total, bool force = false)
    {
        if (!m_progress.progressed)
            return;
        const auto now = std::chrono::steady_clock::now();
        // A call that comes too early is dropped, not delayed, so the final count needs force to
        // be sure to get through.
        if (force || now - m_last >= std::chrono::milliseconds(50)) {
            m_last = now;
            m_progress.progressed(done, total);
        }
    }
    bool cancelled() const { return m_progress.cancelled && m_progress.cancelled(); }

private:
    const TransferProgress& m_progress;
    std::chrono::steady_clock::time_point m_last{};
};

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

// Only the last suffix goes: "/x/seznam.2.csv" gives "seznam.2_obrazky". The picture cells and the
// folder on disk both take their name from here, so they agree.
QString ExportPictureFolderName(const QString& csvPath)
{
    return QFileInfo(csvPath).completeBaseName() + QStringLiteral("_obrazky");
}

CardExport::CardExport(ExportPlan plan) : m_plan(std::move(plan))
{
    if (!m_plan.cardFolder.endsWith(u'/'))
        m_plan.cardFolder += u'/';
}

// Gives each row a column of its key, the k-th row with a key going to that key's k-th column, so
// that repeated keys keep their values apart. New columns are first only marked -1, -2 and so on;
// m_keys and m_columns change after the capacity check, so a refused card leaves no trace in them.
// With add false, a row that finds no column ends the call with false and columns partly filled.
bool CardExport::assignColumns(const CardContent& content, bool add, QList<int>* columns)
{
    columns->clear();
    columns->reserve(content.table.size());
    QHash<QString, int> occurrences;
    QStringList added;
    for (const QString& line : content.table) {
        const QString key = splitLine(line).first.toString();
        const int k = occurrences[key]++;
        const auto it = m_columns.constFind(key);
        const qsizetype have = it == m_columns.cend() ? 0 : it->size();
        if (k < have) {
            columns->append(it->at(k));
            continue;
        }
        if (!add)
            return false;
        added.append(key);
        columns->append(-int(added.size())); // the n-th new column, numbered below
    }
    if (added.isEmpty())
        return true;
    if (m_keys.size() + added.size() > CsvKeyColumnCapacity)
        return false;
    const int first = int(m_keys.size());
    for (const QString& key : added) {
        m_columns[key].append(int(m_keys.size()));
        m_keys.append(key);
    }
    // With one column "A" before this card and the rows A, A, B, the list holds 0, -1, -2 and
    // first is 1. They become 0, 1 + 1 - 1 = 1 and 1 + 2 - 1 = 2, the places where the new "A" and
    // "B" were just appended.
    for (int& c : *columns)
        if (c < 0)
            c = first - c - 1;
    return true;
}

// The order must match the places record fills. A key that one card uses twice stands here twice.
QStringList CardExport::headings() const
{
    QStringList h;
    h.reserve(m_keys.size() + 3);
    h.append(QStringLiteral("Karta"));
    h += m_keys;
    h.append(QStringLiteral("Poznámky"));
    h.append(QStringLiteral("Obrázek"));
    return h;
}

// Fills the record with views, so name, content and picture must stay alive until it has been
// appended. columns needs an entry for each table row.
void CardExport::record(const QString& name, const CardContent& content, const QList<int>& columns,
                        const QString& picture, QList<QStringView>& fields) const
{
    // The list is reused from card to card: clearing it keeps the previous card's values out of
    // columns this card lacks.
    fields.fill(QStringView(), m_keys.size() + 3);
    fields[0] = name;
    for (qsizetype i = 0; i < content.table.size(); ++i)
        fields[1 + columns[i]] = splitLine(content.table[i]).second;
    fields[m_keys.size() + 1] = content.notes;
    fields[m_keys.size() + 2] = picture;
}

void CardExport::gather(const TransferProgress& progress)
{
    Pace pace(progress);
    qint64 kept = 0;
    const qint64 total = m_plan.fileNames.size();
    const QString folder = ExportPictureFolderName(m_plan.csvPath);
    // Tests a text against both encodings at once, so that unencodable can answer for either
    // without another pass.
    auto check = [&](const QString& name, const QString& text, const QString& what) {
        qsizetype bad = 0;
        if (!CsvEncodingHolds(CsvEncoding::Windows1250, text, &bad))
            m_unencodable1250.append(
                {name,
                 QStringLiteral("%1: znak \"%2\" nelze zapsat v kódování Windows-1250").arg(what, text.mid(bad, 1))});
        if (!CsvEncodingHolds(CsvEncoding::Utf8, text, &bad))
            m_unencodableUtf8.append({name, QStringLiteral("%1: znak nelze zapsat v kódování UTF-8").arg(what)});
    };
    // The folder's name is part of the picture cells and belongs to no single card, hence the
    // empty card name.
    check(QString(), folder, QStringLiteral("Složka obrázků"));
    for (qint64 i = 0; i < total; ++i) {
        if (pace.cancelled()) {
            m_cancelled = true;
            return;
        }
        pace.tell(i + 1, total);
        const QString& fileName = m_plan.fileNames[i];
        const QString name = CardNameOf(fileName);
        CardContent content;
        try {
            content = ReadCard(m_plan.cardFolder + fileName);
        } catch (const AppError& e) {
            m_skipped.append({name, e.text()});
            continue;
        }
        QList<int> columns;
        // Columns come before the text checks, so a card skipped here adds no encoding problem.
        if (!assignColumns(content, true, &columns)) {
            m_skipped.append({name, QStringLiteral("karta má klíče nad %1 sloupců").arg(CsvKeyColumnCapacity)});
            continue;
        }
        check(name, name, QStringLiteral("Jméno karty"));
        // The table and notes came from Windows-1250 files, so only UTF-8's rule can fail on them.
        for (const QString& line : content.table)
            if (!CsvEncodingHolds(CsvEncoding::Utf8, line))
                m_unencodableUtf8.append({name, QStringLiteral("Tabulka: znak nelze zapsat v kódování UTF-8")});
        Card card{fileName, std::nullopt, std::move(columns)};
        // Measured before the move empties content. A card over the budget does not end the
        // keeping: with 250 MiB kept, one of 10 MiB is left to be read again, and a later one of 5
        // MiB is still kept.
        const qint64 bytes = contentBytes(content);
        if (kept + bytes <= KeptBytesBudget) {
            kept += bytes;
            card.content = std::move(content);
        }
        m_cards.append(std::move(card));
    }
    pace.tell(total, total, true);
}

QList<ExportProblem> CardExport::unencodable(CsvEncoding encoding) const
{
    return encoding == CsvEncoding::Windows1250 ? m_unencodable1250 : m_unencodableUtf8;
}

// The encoding comes from the argument, not from the plan. A card that can no longer be read or
// placed is skipped, while an AppError from the CSV file, the folder or a picture ends the export.
// Pictures are committed one by one, so those done remain after a cancel or an error.
ExportResult CardExport::write(CsvEncoding encoding, const TransferProgress& progress)
{
    ExportResult result;
    result.skipped = m_skipped;
    Pace pace(progress);
    const CsvWriter writer(encoding, m_plan.separator, m_plan.protectFormulas);
    const QString pictureFolder =
        QFileInfo(m_plan.csvPath).absolutePath() + u'/' + ExportPictureFolderName(m_plan.csvPath) + u'/';
    try {
        NewFile out(m_plan.csvPath, FileRole::UserFile, QString());
        QByteArray bytes = writer.start();
        writer.append(headings(), bytes);
        const qint64 total = m_cards.size();
        bool folderMade = false;
        const QString pictureCell = ExportPictureFolderName(m_plan.csvPath) + u'/';
        QList<QStringView> fields;
        for (qint64 i = 0; i < total; ++i) {
            if (pace.cancelled()) {
                result.cancelled = true;
                return result; // the file is dropped whole
            }
            pace.tell(i + 1, total);
            Card& card = m_cards[i];
            const QString name = CardNameOf(card.fileName);
            CardContent content;
            const bool fromFirstPass = card.content.has_value();
            if (card.content) {
                // Moved out and reset, so that a kept card's memory is freed as the export goes
                // on. A further write would read this card from its file.
                content = std::move(*card.content);
                card.content.reset();
            } else {
                try {
                    content = ReadCard(m_plan.cardFolder + card.fileName);
                } catch (const AppError& e) {
                    result.skipped.append({name, e.text()});
                    continue;
                }
            }
            // A card read again must still fit the columns the first pass gave it.
            if (!fromFirstPass && !assignColumns(content, false, &card.columns)) {
                // The heading line is already made, so no column can be added now. A changed card
                // still passes when all its rows find columns, even ones that another card brought
                // in.
                result.skipped.append({name, QStringLiteral("karta se během exportu změnila")});
                continue;
            }
            // The cell holds a path relative to the CSV file: "seznam_obrazky/Lípa.bmp" for
            // "seznam.csv" and the card "Lípa".
            const QString picture =
                m_plan.pictures && !content.picture.isEmpty() ? pictureCell + name + QStringLiteral(".bmp") : QString();
            record(name, content, card.columns, picture, fields);
            if (m_plan.pictures && !content.picture.isEmpty()) {
                // Made with the first picture, so an export without any creates no folder.
                if (!folderMade) {
                    if (const QString reason = makeFolder(pictureFolder); !reason.isEmpty())
                        throw CannotCreateFile(pictureFolder, reason);
                    folderMade = true;
                }
                // Set before the file is made, so that a failure within the first picture is
                // reported too.
                result.picturesStarted = true;
                NewFile picture(pictureFolder + name + QStringLiteral(".bmp"), FileRole::UserFile, QString());
                picture.write(content.picture.constData(), content.picture.size());
                picture.commit();
            }
            writer.appendViews(fields, bytes);
            ++result.exported;
            // Checked between records, so the buffer passes 1 MiB by less than one record.
            if (bytes.size() >= FlushBytes) {
                out.write(bytes.constData(), bytes.size());
                bytes.clear();
            }
        }
        out.write(bytes.constData(), bytes.size());
        out.commit();
        pace.tell(total, total, true);
    } catch (const AppError& e) {
        result.error = e.text();
        // The records counted so far are in no finished file.
        result.exported = 0;
    }
    return result;
}

QString ExportResultText(const ExportResult& result, const QString& csvPath)
{
    QString text;
    // A cancel is told before an error. In the success text the path goes in last, so a "%1"
    // within it is not taken for a marker.
    if (result.cancelled)
        text = QStringLiteral("Export byl zrušen; soubor \"%1\" nebyl zapsán.").arg(csvPath);
    else if (!result.error.isEmpty())
        text = QStringLiteral("Soubor \"%1\" nebyl zapsán: %2").arg(csvPath, result.error);
    else
        text = QStringLiteral("Exportováno karet: %1 do \"%2\".").arg(result.exported).arg(csvPath);
    if ((result.cancelled || !result.error.isEmpty()) && result.picturesStarted)
        text += QStringLiteral("\nSložka obrázků \"%1\" může obsahovat část obrázků.")
                    .arg(ExportPictureFolderName(csvPath));
    if (!result.skipped.isEmpty()) {
        text += QStringLiteral("\nPřeskočeno: %1").arg(result.skipped.size());
        // One arg call fills both markers in a single pass, so a "%2" in a card's name stays as it
        // is.
        for (const ExportProblem& p : result.skipped)
            text += QStringLiteral("\n  %1: %2").arg(quoted(p.card), p.text);
    }
    return text;
}

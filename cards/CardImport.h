#pragma once

#include "cards/CsvFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Cards made from the records of a CSV file. Everything here runs on any thread, reads no App()
// state and writes cards only through the card writer.

// What a long task asks of whoever started it: whether to stop (checked after each card), and
// where to report how far it got.
struct TransferProgress {
    std::function<bool()> cancelled;
    std::function<void(qint64 done, qint64 total)> progressed;
};

enum class ColumnRole { CardName, Notes, Picture, TableRow, Skip };
// "Jméno karty", "Poznámky", "Obrázek", "Řádek tabulky", "Vynechat".
QString ColumnRoleName(ColumnRole role);

struct ImportSource {
    QString csvPath;
    CsvEncoding encoding = CsvEncoding::Windows1250;
    QChar separator = u';';
    bool headings = true; // the first record names the columns
};

// The encoding and separator a file's start says. Throws AppError when it cannot be read.
CsvFormat DetectCsvFile(const QString& path);

inline constexpr int PreviewRecords = 200;

// The first records of the file, as the import takes them (formula escapes undone), each cell cut
// to its first 2,000 characters; fewer records when they hold more than 16 M characters together.
struct CsvPreview {
    QStringList headings;       // the first record, or "Sloupec 1" … without headings
    QList<QStringList> records; // at most PreviewRecords, after the headings
    QList<qint64> lines;        // the line each record begins on
    QString error;              // why the file cannot be read; the records before it are here
};
CsvPreview ReadCsvPreview(const ImportSource& source, int records = PreviewRecords);

// The roles a file's columns start with. This program's own export ("Karta" first, "Poznámky" and
// "Obrázek" last) by position; otherwise the first column headed Karta, Jméno, Název or Name (blind
// to case and accents), else the first, is the name, a column headed Poznámky or Notes the notes,
// and every other one a table row.
QList<ColumnRole> DefaultColumnRoles(const QStringList& headings, bool hasHeadings);

enum class ExistingCard { AddNew, Replace, Skip };

struct ImportPlan {
    ImportSource source;
    QStringList headings; // as the preview gave them: the keys of the table columns
    QList<ColumnRole> roles;
    ExistingCard existing = ExistingCard::AddNew;
    QString cardFolder; // ends with "/"
};

// Why a plan cannot run at all (no name column, two notes columns …); empty when it can.
QString PlanRefusal(const ImportPlan& plan);

struct ImportProblem {
    qint64 record = 0; // counted from 1 after the headings; 0 for a column or the whole file
    qint64 line = 0;   // the line of the file it begins on
    QString text;
    bool skipsRecord = true; // the record makes no card; otherwise the card is made without it
};

// The most problems kept for a list; the rest are only counted.
inline constexpr qsizetype ProblemListCapacity = 5000;

struct ImportCheck {
    qint64 records = 0;
    qint64 skipped = 0;      // records that make no card
    qint64 problemCount = 0; // problems, also those beyond the list
    QList<ImportProblem> problems;
    QString error; // the file cannot be read: nothing is imported
    bool cancelled = false;
};

// The whole file read once, writing nothing: every problem found before anything is written.
ImportCheck CheckImport(const ImportPlan& plan, const TransferProgress& progress);

struct ImportReport {
    qint64 imported = 0;
    qint64 skippedCount = 0;
    qint64 noteCount = 0;
    QList<ImportProblem> skipped; // records that made no card, each with its reason
    QList<ImportProblem> notes;   // cards made with something left out or a picture reduced
    QStringList renamed;          // "X" → "X (2)"
    QStringList written;          // the card files written, in order
    bool cancelled = false;
    QString error; // why the import stopped early; the cards written stay
};

// Writes the cards. total is the record count the check found (for the progress). Stops after the
// current card when cancelled.
ImportReport RunImport(const ImportPlan& plan, qint64 total, const TransferProgress& progress);

// The report as the window shows it and the user may copy it.
QString ImportReportText(const ImportReport& report);
QString ProblemText(const ImportProblem& problem);

// A picture file's bytes as a card holds them: a BMP as it is, a PNG, JPEG or GIF converted to a
// BMP; reduced (and *reduced set) until it takes at most room bytes. Throws AppError when the
// bytes are no picture of those kinds.
QByteArray PictureForCard(const QByteArray& bytes, qint64 room, bool* reduced);

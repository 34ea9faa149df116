#pragma once

#include "cards/CardImport.h"
#include "cards/CardWriter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The cards of the list as one CSV file: "Karta", one column per key in the order keys first
// appear across the cards, "Poznámky", "Obrázek". Any thread; reads cards only through the card
// reader and reads no App() state.

struct ExportPlan {
    QString cardFolder;    // ends with "/"
    QStringList fileNames; // the card files, in the list's order
    QString csvPath;
    CsvEncoding encoding = CsvEncoding::Windows1250;
    QChar separator = u';';
    bool pictures = true;        // the pictures go into a folder beside the file
    bool protectFormulas = true; // see ProtectFormula
};

struct ExportProblem {
    QString card; // the card's name
    QString text;
};

struct ExportResult {
    qint64 exported = 0;
    QList<ExportProblem> skipped;
    bool cancelled = false;
    bool picturesStarted = false; // some pictures were written
    QString error;                // the file was not written
};

// The folder the pictures go into: "<file's base name>_obrazky" beside it.
QString ExportPictureFolderName(const QString& csvPath);

class CardExport final {
public:
    explicit CardExport(ExportPlan plan);

    // The first pass: reads every card, gathers the columns and finds the cards whose texts the
    // chosen encoding cannot hold. Nothing is written.
    void gather(const TransferProgress& progress);
    bool cancelled() const { return m_cancelled; }
    QStringList headings() const;
    // The texts the encoding cannot hold, each with its card; empty for UTF-8 but for broken names.
    QList<ExportProblem> unencodable(CsvEncoding encoding) const;
    // Cards that cannot be read, or beyond the column cap: skipped.
    const QList<ExportProblem>& skipped() const { return m_skipped; }

    // The second pass: writes the file whole (or nothing) and the pictures.
    ExportResult write(CsvEncoding encoding, const TransferProgress& progress);

    const ExportPlan& plan() const { return m_plan; }

private:
    struct Card {
        QString fileName;
        std::optional<CardContent> content; // kept from the first pass while the budget lasts
        QList<int> columns;                 // the column of each of its rows
    };
    // The column of each row; with add, new keys get columns of their own (false beyond the cap).
    bool assignColumns(const CardContent& content, bool add, QList<int>* columns);
    void record(const QString& name, const CardContent& content, const QList<int>& columns, const QString& picture,
                QList<QStringView>& fields) const;

    ExportPlan m_plan;
    QList<Card> m_cards;
    QStringList m_keys;                   // of the key columns, in order
    QHash<QString, QList<int>> m_columns; // key → its columns
    QList<ExportProblem> m_skipped;
    QList<ExportProblem> m_unencodable1250;
    QList<ExportProblem> m_unencodableUtf8;
    bool m_cancelled = false;
};

// The message shown at the end of an export.
QString ExportResultText(const ExportResult& result, const QString& csvPath);

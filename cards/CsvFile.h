#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <memory>

class QIODevice;

// Spreadsheet text files (RFC 4180): fields split by a separator, a field in double quotes may hold
// the separator, line breaks and doubled quotes. A CSV file comes from anyone, so reading it is
// streamed and bounded: memory follows the longest record, never the file.

enum class CsvEncoding { Windows1250, Utf8, Utf16, Iso8859_2 };

// "Windows-1250", "UTF-8", "UTF-16", "ISO-8859-2", as the windows offer them.
QString CsvEncodingName(CsvEncoding encoding);

// The most a field may hold: a field is at most a card's notes.
qsizetype CsvFieldCapacity();
// The most fields a record may have: the card's name, notes and picture, and as many table keys as
// the export writes at most.
inline constexpr qsizetype CsvKeyColumnCapacity = 10000;
inline constexpr qsizetype CsvFieldsCapacity = CsvKeyColumnCapacity + 3;
// The most characters of one record together: a whole card's table and notes.
inline constexpr qsizetype CsvRecordCapacity = qsizetype(96) << 20;

// What the start of a file says of its form.
struct CsvFormat {
    CsvEncoding encoding = CsvEncoding::Windows1250;
    QChar separator = u';';
    bool separatorLine = false; // a first line "sep=X" decided the separator
};

// How much of a file's start DetectCsvFormat wants to see.
inline constexpr qsizetype CsvDetectionBytes = 256 * 1024;

// Judges a file from its first bytes (atEnd: they are the whole file). A byte-order mark means
// UTF-8 or UTF-16; bytes that are valid UTF-8 and hold one above 127 are UTF-8; anything else is
// Windows-1250. A first line "sep=X" gives the separator; otherwise the one of ; , tab | that
// splits the first records into the most consistent number of fields (more than one) wins, the
// semicolon when none does.
CsvFormat DetectCsvFormat(const QByteArray& head, bool atEnd);
// For bytes beyond the head when the head held none above 127: -1 when they hold none either, 1
// when they are valid UTF-8, 0 when not (atEnd: they end the file).
int Utf8Verdict(const QByteArray& bytes, bool atEnd);
// The separator alone, for a text already decoded.
QChar DetectCsvSeparator(const QString& head, bool atEnd);

// A spreadsheet runs a cell starting with = + - @ tab or CR as a formula. Such a cell is written
// with an apostrophe in front, and so is a cell that starts with apostrophes before one of those,
// so that the import can take exactly one apostrophe off again.
QString ProtectFormula(const QString& cell);
QString UnprotectFormula(const QString& cell);

// The reader's failures name the line the record begins on, counted from 1.
class CsvError final : public std::exception {
public:
    CsvError(qint64 line, QString text) : m_line(line), m_text(std::move(text)) {}
    qint64 line() const noexcept { return m_line; }
    // The whole message, line included.
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return "CsvError"; }

private:
    qint64 m_line;
    QString m_text;
};

struct CsvRecord {
    QStringList fields; // normalised to NFC
    qint64 line = 0;    // the line the record begins on
};

// Reads records one by one from a device open for reading. A byte-order mark and a first line
// "sep=X" are passed over. Empty lines are no records. Line breaks inside a quoted field are kept
// as they stand. Throws CsvError for an unclosed quote, a field, record or field count beyond the
// capacities, bytes that are not the encoding's text, and a device that fails.
class CsvReader final {
public:
    CsvReader(QIODevice* device, CsvEncoding encoding, QChar separator);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    bool next(CsvRecord& record);
    // How many bytes of the device were taken so far.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    bool fill();
    bool peek(QChar& c);
    [[noreturn]] void fail(qint64 line, const QString& text) const;
    void skipStart();

    QIODevice* m_device;
    CsvEncoding m_encoding;
    QChar m_separator;
    std::unique_ptr<QStringDecoder> m_decoder; // for UTF-8 and UTF-16
    QString m_buffer;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
    qint64 m_bytesRead = 0;
    bool m_atEnd = false;
    bool m_started = false;
};

// Writes records: fields quoted where they hold the separator, a quote or a line break, quotes
// doubled, each record ending in CR LF. With protectFormulas, each field goes through
// ProtectFormula first.
class CsvWriter final {
public:
    CsvWriter(CsvEncoding encoding, QChar separator, bool protectFormulas);
    // The bytes a file begins with: the byte-order mark for UTF-8, nothing for Windows-1250.
    QByteArray start() const;
    // Appends the record's bytes. Throws AppError when a character has no byte in the encoding.
    void append(const QStringList& fields, QByteArray& out) const;
    void appendViews(const QList<QStringView>& fields, QByteArray& out) const;

private:
    CsvEncoding m_encoding;
    QChar m_separator;
    bool m_protect;
};

// Whether the encoding can write the character (a whole surrogate pair counts as one).
bool CsvEncodingHolds(CsvEncoding encoding, QStringView text, qsizetype* badAt = nullptr);

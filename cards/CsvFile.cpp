/*
 * Judges the form of a spreadsheet text file, reads it record by record and writes records out as
 * bytes. DetectCsvFormat settles encoding and separator from the first bytes; where no "sep=" line
 * decides, DetectCsvSeparator runs a trial CsvReader for each candidate. CsvReader pulls chunks
 * from its device in fill, decodes them into m_buffer, and next walks that text as a small state
 * machine. CsvWriter keeps no state between records. The reader leaves a protecting apostrophe in
 * the field: taking it off is UnprotectFormula's part.
 */
#include "cards/CsvFile.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/NotesText.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <map>

namespace {

// One read in fill asks for this much, so m_buffer grows by one chunk at a time, however long the
// file is.
constexpr qint64 ChunkBytes = 256 * 1024;

// The characters a spreadsheet takes as the start of a formula.
bool isFormulaStart(QChar c)
{
    // ProtectFormula, UnprotectFormula and CsvWriter::appendViews all ask here. They must agree on
    // the set, or an apostrophe put on when writing would not come off again when reading.
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// The end of the valid UTF-8 in bytes, and whether a byte above 127 came before it. A sequence cut
// off by the end of bytes counts as valid when more bytes follow in the file.
bool isUtf8(const QByteArray& bytes, bool atEnd, bool* high)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    *high = false;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        *high = true;
        int length = 0;
        unsigned min = 0;
        unsigned code = 0;
        // The lead byte gives the sequence's length and the top bits of the code; min is the
        // smallest code that needs this length. A stray continuation byte such as 0x80 is no lead
        // byte and ends in the last branch.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // With E2 82 as the last two bytes, length is 3 and i + 3 passes n. 82 is a continuation
        // byte, so atEnd alone decides: valid while the file goes on, invalid when it ends here.
        if (i + length > n) {
            // cut off by the end of what was read
            for (qsizetype j = i + 1; j < n; ++j)
                if ((p[j] & 0xC0) != 0x80)
                    return false;
            return !atEnd;
        }
        for (int j = 1; j < length; ++j) {
            if ((p[i + j] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (p[i + j] & 0x3F);
        }
        // Well-formed bytes may still spell no character: E0 80 80 gives 0, which is below min for
        // three bytes, ED A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000, beyond
        // the last code.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// ISO 8859-2 from 0xA0 on; the bytes below stand for themselves. A table of its own: Qt's old codecs
// are not in every build (Windows).
constexpr char16_t Latin2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// What a "sep=" line may name: one of the separators the import offers. Anything else (a line break,
// a quote, a letter) would break every record; such a line is a record like any other.
bool isSeparatorChar(QChar c)
{
    return c == u';' || c == u',' || c == u'\t' || c == u'|';
}

// One byte becomes one UTF-16 unit, so the text is sized beforehand and filled in place. 0xB1, for
// example, takes entry 0x11 of the table, which is 0x0105.
QString fromLatin2(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        // char may be signed; without the conversion a byte from 0x80 on could turn negative, pass
        // the comparison and skip the table.
        const auto byte = uchar(c);
        *out++ = byte < 0xA0 ? char16_t(byte) : Latin2High[byte - 0xA0];
    }
    return text;
}

} // namespace

QString CsvEncodingName(CsvEncoding encoding)
{
    switch (encoding) {
    case CsvEncoding::Windows1250:
        return QStringLiteral("Windows-1250");
    case CsvEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case CsvEncoding::Utf16:
        return QStringLiteral("UTF-16");
    case CsvEncoding::Iso8859_2:
        return QStringLiteral("ISO-8859-2");
    }
    return {};
}

qsizetype CsvFieldCapacity()
{
    return NotesCapacity;
}

// Looks past leading apostrophes, so "=1" becomes "'=1" and "'=1" becomes "''=1", while "'abc" and
// a cell of apostrophes alone stay as they are.
QString ProtectFormula(const QString& cell)
{
    qsizetype i = 0;
    while (i < cell.size() && cell[i] == u'\'')
        ++i;
    if (i < cell.size() && isFormulaStart(cell[i]))
        return u'\'' + cell;
    return cell;
}

// The inverse of ProtectFormula: one apostrophe comes off, and only where a formula character
// follows the run of them. "''=1" gives "'=1"; "'abc" is returned unchanged.
QString UnprotectFormula(const QString& cell)
{
    if (cell.isEmpty() || cell[0] != u'\'')
        return cell;
    qsizetype i = 1;
    while (i < cell.size() && cell[i] == u'\'')
        ++i;
    if (i < cell.size() && isFormulaStart(cell[i]))
        return cell.mid(1);
    return cell;
}

// On false, badAt (when given) receives the index of the first UTF-16 unit that does not fit; on
// true it is left untouched.
bool CsvEncodingHolds(CsvEncoding encoding, QStringView text, qsizetype* badAt)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool ok = true;
        if (encoding == CsvEncoding::Windows1250) {
            ok = cp1250CanHold(c);
        } else if (c.isHighSurrogate()) {
            // A high surrogate counts only with its low half right behind it, and the pair is then
            // stepped over as one. A low surrogate met on its own is therefore always an unpaired
            // one.
            ok = i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (ok)
                ++i;
        } else {
            ok = !c.isLowSurrogate();
        }
        if (!ok) {
            if (badAt)
                *badAt = i;
            return false;
        }
    }
    return true;
}

// Nothing is carried over from one call to the next, so the bytes must begin on a character
// boundary: a piece that starts with a continuation byte gives 0. A sequence cut off at the end
// gives 1 unless atEnd is set.
int Utf8Verdict(const QByteArray& bytes, bool atEnd)
{
    bool high = false;
    const bool valid = isUtf8(bytes, atEnd, &high);
    return !high && valid ? -1 : valid ? 1 : 0;
}

// Reads up to 100 records with each candidate and scores it by the share of records that have its
// most frequent field count. If ";" gives 3 fields in 9 of 10 records, it scores 0.9; a candidate
// that mostly yields one field is passed over.
QChar DetectCsvSeparator(const QString& head, bool atEnd)
{
    const QChar candidates[] = {u';', u',', u'\t', u'|'};
    QChar best = u';';
    double bestScore = 0;
    qsizetype bestFields = 0;
    // CsvReader takes bytes from a device, so the decoded text is turned into UTF-8 for the trial
    // runs.
    const QByteArray bytes = head.toUtf8();
    for (const QChar candidate : candidates) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        CsvReader reader(&buffer, CsvEncoding::Utf8, candidate);
        std::map<qsizetype, int> counts;
        QList<qsizetype> sizes;
        try {
            CsvRecord record;
            while (sizes.size() < 100 && reader.next(record))
                sizes.append(record.fields.size());
        } catch (const CsvError&) {
            // what was read before the fault still counts
        }
        // The last record may be cut off by the end of the head.
        if (!atEnd && sizes.size() > 1)
            sizes.removeLast();
        if (sizes.isEmpty())
            continue;
        for (const qsizetype s : sizes)
            ++counts[s];
        // The field count seen most often; between two equally frequent ones the larger wins.
        const auto mode = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        if (mode->first < 2)
            continue;
        const double score = double(mode->second) / double(sizes.size());
        // On equal scores the candidate that makes more fields wins. If that is equal too, the
        // earlier one in candidates stays, because the comparison is strict.
        if (score > bestScore || (score == bestScore && mode->first > bestFields)) {
            best = candidate;
            bestScore = score;
            bestFields = mode->first;
        }
    }
    return best;
}

CsvFormat DetectCsvFormat(const QByteArray& head, bool atEnd)
{
    CsvFormat format;
    if (head.startsWith("\xEF\xBB\xBF")) {
        format.encoding = CsvEncoding::Utf8;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        format.encoding = CsvEncoding::Utf16;
    } else {
        bool high = false;
        // isUtf8 has to stand first, as it is what sets high. A head of plain ASCII falls to
        // Windows-1250, since it proves nothing for UTF-8.
        format.encoding = isUtf8(head, atEnd, &high) && high ? CsvEncoding::Utf8 : CsvEncoding::Windows1250;
    }
    // A "sep=" line is the first line of the file; the reader passes over it, so read it raw.
    QString first;
    {
        QStringDecoder decoder(format.encoding == CsvEncoding::Utf16 ? QStringConverter::Utf16
                                                                     : QStringConverter::Utf8);
        // 64 bytes hold "sep=X" and its line break even in UTF-16 with a byte-order mark. The
        // decoder drops the mark, so the text begins with the line itself.
        const QByteArray start = head.left(64);
        first = format.encoding == CsvEncoding::Windows1250 ? fromCp1250(start)
                : format.encoding == CsvEncoding::Iso8859_2 ? QString::fromLatin1(start)
                                                            : QString(decoder.decode(start));
    }
    // The line must end right after the separator: "sep=;" followed by a line break decides, while
    // "sep=;a" is left as an ordinary record.
    if (first.size() >= 5 && first.left(4).compare(u"sep=", Qt::CaseInsensitive) == 0 && isSeparatorChar(first[4]) &&
        (first.size() == 5 || first[5] == u'\r' || first[5] == u'\n')) {
        format.separator = first[4];
        format.separatorLine = true;
        return format;
    }
    // The separator is judged on the text as it stands, quotes and all.
    QString decoded;
    switch (format.encoding) {
    case CsvEncoding::Windows1250:
        decoded = fromCp1250(head);
        break;
    case CsvEncoding::Iso8859_2:
        decoded = fromLatin2(head);
        break;
    case CsvEncoding::Utf8:
    case CsvEncoding::Utf16: {
        QStringDecoder decoder(format.encoding == CsvEncoding::Utf16 ? QStringConverter::Utf16
                                                                     : QStringConverter::Utf8);
        decoded = decoder.decode(head);
        break;
    }
    }
    format.separator = DetectCsvSeparator(decoded, atEnd);
    return format;
}

// ---------------------------------------------------------------------------------------------

CsvReader::CsvReader(QIODevice* device, CsvEncoding encoding, QChar separator)
    : m_device(device), m_encoding(encoding), m_separator(separator)
{
    // UTF-8 and UTF-16 need a decoder that lives as long as the reader, because a chunk may end in
    // the middle of a character. The single-byte encodings need none.
    if (encoding == CsvEncoding::Utf8)
        m_decoder = std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    else if (encoding == CsvEncoding::Utf16)
        m_decoder = std::make_unique<QStringDecoder>(QStringConverter::Utf16);
}

CsvReader::~CsvReader() = default;

void CsvReader::fail(qint64 line, const QString& text) const
{
    // The text goes in last, so a percent sign within it, perhaps from the device's error string,
    // is not taken for a placeholder.
    throw CsvError(line, QStringLiteral("Řádek %1: %2").arg(line).arg(text));
}

// Drops the consumed text, then reads and decodes one more chunk. True does not promise new text,
// as a chunk may hold only part of a character, so callers test m_pos against the buffer again.
// Any pointer or index into m_buffer is stale afterwards.
bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    const qint64 got = m_device->read(chunk.data(), ChunkBytes);
    if (got < 0)
        fail(m_line, QStringLiteral("soubor nelze dočíst: %1").arg(m_device->errorString()));
    chunk.truncate(got);
    m_bytesRead += got;
    if (got == 0)
        m_atEnd = true;
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    switch (m_encoding) {
    case CsvEncoding::Windows1250:
        m_buffer += fromCp1250(chunk);
        break;
    case CsvEncoding::Iso8859_2:
        m_buffer += fromLatin2(chunk);
        break;
    case CsvEncoding::Utf8:
    case CsvEncoding::Utf16: {
        const qsizetype from = m_buffer.size();
        m_buffer += m_decoder->decode(chunk);
        if (m_atEnd)
            m_buffer += m_decoder->decode(QByteArrayView()); // what a cut-off sequence left
        if (m_decoder->hasError()) {
            // The decoder marks the fault with a replacement character: its line is named.
            qsizetype bad = m_buffer.indexOf(QChar(QChar::ReplacementCharacter), from);
            if (bad < 0)
                bad = m_buffer.size();
            qint64 line = m_line;
            for (qsizetype i = m_pos; i < bad; ++i)
                if (m_buffer[i] == u'\n' || (m_buffer[i] == u'\r' && (i + 1 >= bad || m_buffer[i + 1] != u'\n')))
                    ++line;
            fail(line, QStringLiteral("soubor není platný text v kódování %1.").arg(CsvEncodingName(m_encoding)));
        }
        break;
    }
    }
    return m_pos < m_buffer.size() || !m_atEnd;
}

// Shows the next character without consuming it, and returns false only at the end of the file. It
// may call fill and so shift m_buffer.
bool CsvReader::peek(QChar& c)
{
    while (m_pos >= m_buffer.size())
        if (!fill() && m_pos >= m_buffer.size())
            return false;
    c = m_buffer[m_pos];
    return true;
}

// Runs once, from the first call of next, so constructing a reader touches no device. The
// separator named in a "sep=" line is passed over but not adopted: next goes on splitting by the
// one given to the constructor.
void CsvReader::skipStart()
{
    m_started = true;
    QChar c;
    if (peek(c) && c == QChar(0xFEFF)) // a mark the decoder left, as for Windows-1250 never
        ++m_pos;
    // "sep=X" and a line break, or the end of the file.
    while (m_buffer.size() - m_pos < 7 && fill()) {
    }
    const QStringView start = QStringView(m_buffer).mid(m_pos);
    if (start.size() >= 5 && start.left(4).compare(u"sep=", Qt::CaseInsensitive) == 0 && isSeparatorChar(start[4]) &&
        (start.size() == 5 || start[5] == u'\r' || start[5] == u'\n')) {
        m_pos += 5;
        if (peek(c) && c == u'\r') {
            ++m_pos;
            if (peek(c) && c == u'\n')
                ++m_pos;
        } else if (peek(c) && c == u'\n') {
            ++m_pos;
        }
        // The skipped line still counts, so that later messages name the line as an editor shows
        // it.
        ++m_line;
    }
}

// Fills record and returns true, or returns false when nothing but empty lines is left. Text is
// copied in runs up to the next significant character; the flags quoted and wasQuoted carry the
// state across refills.
bool CsvReader::next(CsvRecord& record)
{
    if (!m_started)
        skipStart();
    record.fields.clear();
    qsizetype recordSize = 0;
    for (;;) {
        QChar c;
        if (!peek(c))
            return false;
        // Empty lines are no records.
        if (c == u'\r' || c == u'\n') {
            ++m_pos;
            QChar d;
            if (c == u'\r' && peek(d) && d == u'\n')
                ++m_pos;
            ++m_line;
            continue;
        }
        break;
    }
    record.line = m_line;
    QString field;
    bool quoted = false;    // inside quotes now
    bool wasQuoted = false; // the field began with a quote
    qint64 quoteLine = m_line;
    auto endField = [&] {
        // Checked before appending, so a record may have exactly CsvFieldsCapacity fields and one
        // more fails.
        if (record.fields.size() >= CsvFieldsCapacity)
            fail(record.line, QStringLiteral("záznam má více než %1 polí.").arg(CsvFieldsCapacity));
        // The length is counted as read, before normalisation can change it.
        recordSize += field.size();
        if (recordSize > CsvRecordCapacity)
            fail(record.line, QStringLiteral("záznam je delší, než karta pojme."));
        record.fields.append(field.normalized(QString::NormalizationForm_C));
        field.clear();
        wasQuoted = false;
    };
    const qsizetype capacity = CsvFieldCapacity();
    for (;;) {
        // A file may end without a line break: the field in hand then closes the last record.
        // Inside quotes it is an error, reported at the line where the quote opened.
        if (m_pos >= m_buffer.size() && !fill() && m_pos >= m_buffer.size()) {
            if (quoted)
                fail(quoteLine, QStringLiteral("uvozovky pole nejsou uzavřeny."));
            endField();
            return true;
        }
        // Fetched anew on each pass, since fill and peek may have moved the buffer.
        const QChar* data = m_buffer.constData();
        const qsizetype end = m_buffer.size();
        qsizetype i = m_pos;
        if (quoted) {
            while (i < end && data[i] != u'"' && data[i] != u'\n' && data[i] != u'\r')
                ++i;
        } else {
            while (i < end && data[i] != m_separator && data[i] != u'"' && data[i] != u'\n' && data[i] != u'\r')
                ++i;
        }
        field.append(data + m_pos, i - m_pos);
        m_pos = i;
        // Tested after every run and not just at the field's end, so an unclosed quote stops soon
        // after the limit instead of gathering the rest of the file.
        if (field.size() > capacity)
            fail(quoted ? quoteLine : record.line,
                 quoted ? QStringLiteral("pole je delší než 16 MB znaků (neuzavřené uvozovky?).")
                        : QStringLiteral("pole je delší než 16 MB znaků."));
        if (i == end)
            continue;
        // Copied by value before any peek below, which may refill the buffer and leave data
        // pointing nowhere.
        const QChar c = data[i];
        ++m_pos;
        if (quoted) {
            if (c == u'"') {
                QChar d;
                // A doubled quote stands for one, so "a""b" in the file gives a"b. A single one
                // closes the quotes, and whatever follows up to the separator is added to the same
                // field.
                if (peek(d) && d == u'"') {
                    field.append(u'"');
                    ++m_pos;
                } else {
                    quoted = false;
                }
            } else {
                // a line break inside quotes belongs to the field
                field.append(c);
                QChar d;
                // CR LF inside quotes is two characters of the field but one line: the CR is not
                // counted when an LF follows, and the LF then is.
                if (c == u'\n' || !peek(d) || d != u'\n')
                    ++m_line;
            }
            continue;
        }
        if (c == m_separator) {
            endField();
        } else if (c == u'"') {
            if (field.isEmpty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
                quoteLine = m_line;
            } else {
                field.append(c); // a quote inside an unquoted field is kept as it stands
            }
        } else {
            QChar d;
            if (c == u'\r' && peek(d) && d == u'\n')
                ++m_pos;
            ++m_line;
            endField();
            return true;
        }
    }
}

// ---------------------------------------------------------------------------------------------

CsvWriter::CsvWriter(CsvEncoding encoding, QChar separator, bool protectFormulas)
    : m_encoding(encoding), m_separator(separator), m_protect(protectFormulas)
{
}

QByteArray CsvWriter::start() const
{
    // With the mark, DetectCsvFormat settles on UTF-8 even if the head holds no character above
    // 127.
    return m_encoding == CsvEncoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
}

void CsvWriter::append(const QStringList& fields, QByteArray& out) const
{
    QList<QStringView> views;
    views.reserve(fields.size());
    for (const QString& f : fields)
        views.append(f);
    appendViews(views, out);
}

void CsvWriter::appendViews(const QList<QStringView>& fields, QByteArray& out) const
{
    // Encoded straight into out, a character at a time: an export writes every card's text.
    static const std::array<quint8, 0x10000> cp1250 = [] {
        std::array<quint8, 0x10000> bytes{};
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString chars = fromCp1250(all);
        // The table is indexed by UTF-16 unit, and 0 means that no byte exists. Byte 0 is left out
        // for that reason and handled where the table is read. Going downwards, the lower byte
        // wins should two decode to the same character.
        for (int b = 255; b > 0; --b)
            bytes[chars[b].unicode()] = quint8(b);
        return bytes;
    }();
    const qsizetype start = out.size();
    auto refuse = [&](QChar c) {
        // Takes the half-written record off again; the records already in out stay.
        out.truncate(start);
        throw AppError(
            QStringLiteral("Znak \"%1\" nelze uložit v kódování %2").arg(c).arg(CsvEncodingName(m_encoding)));
    };
    auto put = [&](QStringView text) {
        if (m_encoding == CsvEncoding::Windows1250) {
            const qsizetype at = out.size();
            out.resize(at + text.size());
            char* dst = out.data() + at;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                const quint8 b = cp1250[c];
                if (b == 0 && c != 0)
                    refuse(text[i]);
                dst[i] = char(b);
            }
        } else {
            qsizetype bad = 0;
            // Looked at before the conversion, because toUtf8 would not keep an unpaired
            // surrogate.
            if (!CsvEncodingHolds(m_encoding, text, &bad))
                refuse(text[bad]);
            out += text.toUtf8();
        }
    };
    // Written as a single byte, so the separator has to be an ASCII character.
    const char separator = char(m_separator.unicode());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += separator;
        QStringView cell = fields[i];
        bool escape = false;
        if (m_protect) {
            // The same test as ProtectFormula, made on the view so that no string is built for
            // each cell. A change to one must be made to the other.
            qsizetype k = 0;
            while (k < cell.size() && cell[k] == u'\'')
                ++k;
            escape = k < cell.size() && isFormulaStart(cell[k]);
        }
        // A lone empty field would be an empty line, which is no record; a first line "sep=" or a
        // byte-order mark at the start would be taken for the file's own.
        bool quote = (fields.size() == 1 && cell.isEmpty()) || cell.startsWith(QChar(0xFEFF)) ||
                     cell.startsWith(u"sep=", Qt::CaseInsensitive);
        bool quotes = false;
        for (const QChar c : cell) {
            if (c == u'"')
                quotes = true;
            if (c == m_separator || c == u'"' || c == u'\r' || c == u'\n')
                quote = true;
        }
        if (quote)
            out += '"';
        // The apostrophe goes inside the quotes, where a reader finds it as the field's first
        // character: =A;B split by ";" is written as "'=A;B".
        if (escape)
            out += '\'';
        if (quotes) {
            qsizetype from = 0;
            for (qsizetype q = cell.indexOf(u'"'); q >= 0; q = cell.indexOf(u'"', from)) {
                // Each piece ends with a quote, and the next line doubles it: a"b goes out as a",
                // then ", then b. Cutting at quotes never parts a surrogate pair.
                put(cell.mid(from, q + 1 - from));
                out += '"';
                from = q + 1;
            }
            put(cell.mid(from));
        } else {
            put(cell);
        }
        if (quote)
            out += '"';
    }
    out += "\r\n";
}

// The CSV reader: any bytes give records within the bounds or a CsvError; records written back
// read the same; the import's check of a file takes any file without a crash.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "cards/CardImport.h"
#include "cards/CsvFile.h"

#include <QBuffer>

namespace {

QList<QStringList> readAll(const QByteArray& bytes, CsvEncoding encoding, QChar separator, bool* failed)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(&buffer, encoding, separator);
    QList<QStringList> records;
    *failed = false;
    try {
        CsvRecord record;
        while (reader.next(record)) {
            if (record.fields.isEmpty() || record.fields.size() > CsvFieldsCapacity)
                fuzz::broken("a record has no fields or too many");
            for (const QString& f : record.fields)
                if (f.size() > CsvFieldCapacity())
                    fuzz::broken("a field beyond the capacity");
            records.append(record.fields);
        }
    } catch (const CsvError& e) {
        if (e.line() < 1 || !e.text().startsWith(QStringLiteral("Řádek ")))
            fuzz::broken("an error without its line");
        *failed = true;
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const CsvEncoding encodings[] = {CsvEncoding::Windows1250, CsvEncoding::Utf8, CsvEncoding::Utf16,
                                     CsvEncoding::Iso8859_2};
    const CsvFormat detected = DetectCsvFormat(bytes, true);
    const CsvEncoding encoding = data[0] & 0x80 ? detected.encoding : encodings[data[0] & 3];
    const QChar separator = data[0] & 0x40 ? detected.separator : QChar(u";,\t|"[(data[0] >> 2) & 3]);

    bool failed = false;
    const QList<QStringList> records = readAll(bytes, encoding, separator, &failed);

    // Written back as UTF-8, the records read the same.
    const CsvWriter writer(CsvEncoding::Utf8, separator, (data[0] & 0x20) != 0);
    QByteArray out = writer.start();
    try {
        for (const QStringList& r : records)
            writer.append(r, out);
    } catch (const AppError&) {
        return 0; // a broken surrogate is refused, not changed
    }
    bool again = false;
    QList<QStringList> back = readAll(out, CsvEncoding::Utf8, separator, &again);
    if (again)
        fuzz::broken("written records do not read");
    if (data[0] & 0x20)
        for (QStringList& r : back)
            for (QString& f : r)
                f = UnprotectFormula(f);
    if (back != records)
        fuzz::broken("records written and read again differ");

    // The import's check over the same file, with the roles it starts with.
    const QString path = fuzz::scratchFolder() + QStringLiteral("/a.csv");
    fuzz::writeFile(path, bytes);
    ImportPlan plan;
    plan.source = {path, encoding, separator, true};
    const CsvPreview preview = ReadCsvPreview(plan.source, 20);
    plan.headings = preview.headings;
    plan.roles = DefaultColumnRoles(preview.headings, true);
    plan.cardFolder = fuzz::scratchFolder() + QStringLiteral("/FILES/");
    const ImportCheck check = CheckImport(plan, {});
    if (check.skipped > check.records)
        fuzz::broken("more records skipped than read");
    return 0;
}

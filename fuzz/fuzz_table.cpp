// The table reader: any bytes give rows, and rows written back read the same.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "cards/TableText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    try {
        lines = ParseTable(bytes);
    } catch (const AppError&) {
        return 0;
    }
    for (const QString& line : lines)
        if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0)))
            fuzz::broken("a row holds a line break or a NUL");
    try {
        if (ParseTable(FormatTable(lines)) != lines)
            fuzz::broken("rows written and read again differ");
    } catch (const AppError&) {
        // a character that the code page cannot hold is refused, not changed
    }

    const QString path = fuzz::scratchFolder() + QStringLiteral("/Karta.tbl");
    fuzz::writeFile(path, bytes);
    try {
        if (ReadTableFile(path) != lines)
            fuzz::broken("the file reads otherwise than its bytes");
    } catch (const AppError&) {
    }
    return 0;
}

// The notes reader: any bytes give a text with CR LF line breaks, and the text written back reads
// the same.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "cards/NotesText.h"

// Parses the input once from memory and keeps that text as the reference. The text is checked for
// stray line breaks, sent through FormatNotes and back, and compared with what ReadNotesFile gives
// for the same bytes on disk. An AppError at any step counts as a refusal and not as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text;
    try {
        text = ParseNotes(bytes);
    } catch (const AppError&) {
        return 0;
    }
    if (text.contains(QChar(0)))
        fuzz::broken("the notes hold a NUL");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool cr = text.at(i) == u'\r';
        const bool lf = text.at(i) == u'\n';
        // The last index and index 0 are tested first, so at() stays within the text. In "a\r\r\n"
        // the CR at 1 fails, since another CR follows it.
        if ((cr && (i + 1 == text.size() || text.at(i + 1) != u'\n')) || (lf && (i == 0 || text.at(i - 1) != u'\r')))
            fuzz::broken("a line break other than CR LF");
    }
    try {
        if (ParseNotes(FormatNotes(text)) != text)
            fuzz::broken("notes written and read again differ");
    } catch (const AppError&) {
    }

    const QString path = fuzz::scratchFolder() + QStringLiteral("/Karta.txt");
    fuzz::writeFile(path, bytes);
    try {
        if (ReadNotesFile(path) != text)
            fuzz::broken("the file reads otherwise than its bytes");
    } catch (const AppError&) {
    }
    return 0;
}

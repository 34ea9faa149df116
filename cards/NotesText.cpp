#include "cards/NotesText.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/NewFile.h"

#include <QFileInfo>

#include <cstring>

namespace {

AppError TooLong()
{
    return AppError(QStringLiteral("Text exceeds memo capacity"));
}

// The text with every line break as CR LF; the same text when it already is so.
QString withCrLf(const QString& text)
{
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    qsizetype lone = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] == u'\r') {
            if (i + 1 < n && s[i + 1] == u'\n')
                ++i;
            else
                ++lone;
        } else if (s[i] == u'\n') {
            ++lone;
        }
    }
    if (lone == 0)
        return text;
    QString out;
    out.reserve(n + lone);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            out.append(u"\r\n");
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Every line break of the text is CR LF.
void checkCapacity(const QString& text)
{
    if (text.size() > NotesCapacity || text.count(u'\n') + 1 > NotesLineCapacity)
        throw TooLong();
}

} // namespace

QString ParseNotes(const QByteArray& bytes)
{
    const char* nul = static_cast<const char*>(std::memchr(bytes.constData(), 0, size_t(bytes.size())));
    const qsizetype n = nul ? nul - bytes.constData() : bytes.size();
    // One byte is one character, and line breaks only grow: refused before decoding.
    if (n > NotesCapacity)
        throw TooLong();
    QString text = withCrLf(fromCp1250(QByteArray::fromRawData(bytes.constData(), n)));
    checkCapacity(text);
    return text;
}

QByteArray FormatNotes(const QString& crlfText)
{
    // Nothing is written that could not be read back.
    const QString text = withCrLf(crlfText);
    checkCapacity(text);
    return toCp1250(text);
}

QString ReadNotesFile(const QString& path)
{
    // Refused before reading: such a file would only fill the memory.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > NotesCapacity)
        throw TooLong();
    return ParseNotes(ReadWorkingFile(path));
}

void WriteNotesFile(const QString& path, const QString& crlfText)
{
    WriteNewFile(path, FormatNotes(crlfText), FileRole::WorkingFile);
}

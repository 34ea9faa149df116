#include "cards/NotesText.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/NewFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

AppError TooLong()
{
    return AppError(QStringLiteral("Text exceeds memo capacity"));
}

// Every line break of the text is CR LF.
void checkCapacity(const QString& text)
{
    if (text.size() > NotesCapacity || text.count(u'\n') + 1 > NotesLineCapacity)
        throw TooLong();
}

} // namespace

QString WithCrLf(const QString& text)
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
    QString out(n + lone, Qt::Uninitialized);
    QChar* to = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            *to++ = u'\r';
            *to++ = u'\n';
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
                ++i;
        } else {
            *to++ = c;
        }
    }
    return out;
}

QString WithNewlines(QString text)
{
    const auto isBreak = [](QChar c) { return c == u'\r' || c == QChar::ParagraphSeparator; };
    const qsizetype first = std::find_if(text.cbegin(), text.cend(), isBreak) - text.cbegin();
    if (first == text.size())
        return text; // shared, not copied
    // One pass, in the text's own memory when nothing else shares it: replacing CR LF with LF in
    // place would move the rest of the text once for each line.
    const bool inPlace = text.isDetached();
    QString out = inPlace ? std::move(text) : QString(text.size(), Qt::Uninitialized);
    const QString& source = inPlace ? out : text;
    const QChar* const from = source.constData();
    const qsizetype size = source.size();
    QChar* const begin = out.data(); // the same memory as `from` when in place: nothing shares it
    QChar* to = inPlace ? begin + first : std::copy(from, from + first, begin);
    for (qsizetype i = first; i < size; ++i) {
        const QChar c = from[i];
        if (c == u'\r') {
            if (i + 1 < size && from[i + 1] == u'\n')
                ++i;
            *to++ = u'\n';
        } else {
            *to++ = c == QChar::ParagraphSeparator ? QChar(u'\n') : c;
        }
    }
    out.truncate(to - begin);
    return out;
}

QString ParseNotes(const QByteArray& bytes)
{
    const char* nul = static_cast<const char*>(std::memchr(bytes.constData(), 0, size_t(bytes.size())));
    const qsizetype n = nul ? nul - bytes.constData() : bytes.size();
    // One byte is one character, and line breaks only grow: refused before decoding.
    if (n > NotesCapacity)
        throw TooLong();
    QString text = WithCrLf(fromCp1250(QByteArray::fromRawData(bytes.constData(), n)));
    checkCapacity(text);
    return text;
}

QByteArray FormatNotes(const QString& crlfText)
{
    // Nothing is written that could not be read back.
    const QString text = WithCrLf(crlfText);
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

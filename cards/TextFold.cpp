#include "cards/TextFold.h"

#include <algorithm>
#include <array>

namespace {

constexpr char32_t TableEnd = 0x250; // Latin-1 and the Latin Extended blocks hold every Windows-1250 letter

// Characters that are invisible by definition: a soft hyphen, the zero-width space and joiners,
// the word joiner and the byte-order mark. Pasted text carries them inside words.
bool isIgnorable(char32_t c)
{
    return c == 0x00AD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Invisible by definition, and marks put on a letter: nothing of a word's folding.
bool foldsToNothing(char32_t c)
{
    return isIgnorable(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// The folding of one character, which may be two (ß).
QString foldOne(char32_t c)
{
    switch (c) {
    case 0x00DF: // ß
    case 0x1E9E: // ẞ, whose lower case is ß
        return QStringLiteral("ss");
    case 0x0141: // Ł
    case 0x0142: // ł
        return QStringLiteral("l");
    case 0x0110: // Đ
    case 0x0111: // đ
    case 0x00D0: // Ð
        return QStringLiteral("d");
    default:
        break;
    }
    if (foldsToNothing(c))
        return QString();
    char32_t base = c;
    // A decomposition may itself decompose (ǖ is ü and a macron): down to the letter.
    while (QChar::decompositionTag(base) == QChar::Canonical) {
        const QString parts = QChar::decomposition(base);
        if (parts.isEmpty() || parts.at(0).unicode() == base)
            break;
        base = parts.at(0).unicode();
    }
    return QString(QChar(char16_t(QChar::toLower(base))));
}

const std::array<QString, TableEnd>& foldTable()
{
    // A function-local static is initialised once, even when several threads arrive here first,
    // and is only read afterwards.
    static const std::array<QString, TableEnd> table = [] {
        std::array<QString, TableEnd> t;
        for (char32_t c = 0; c < TableEnd; ++c)
            t[c] = foldOne(c);
        return t;
    }();
    return table;
}

// A letter, a digit, or what belongs inside a word without being one: a mark put on the letter
// before it (decomposed text, as a Mac writes it) or an invisible character. Those fold to nothing,
// so that "dvor\u030Cák" and "pra\u00ADha" are the words "dvorak" and "praha".
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
    return c.isLetterOrNumber() || c.isMark() || isIgnorable(u);
}

void appendFolded(QString& out, QChar c, const std::array<QString, TableEnd>& table)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        out.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
    else if (u < TableEnd)
        out.append(table[u]);
    else
        out.append(foldOne(u));
}

} // namespace

QString FoldText(QStringView text)
{
    const auto& table = foldTable();
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        appendFolded(out, c, table);
    return out;
}

QList<TextWord> SplitWords(QStringView text)
{
    QList<TextWord> words;
    for (const auto& [start, end] : WordSpans(text))
        if (QString folded = FoldText(text.sliced(start, end - start)); !folded.isEmpty())
            words.append({start, end - start, std::move(folded)});
    return words;
}

QList<std::pair<qsizetype, qsizetype>> WordSpans(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype n = text.size();
    // About the words of an ordinary card's text, so that it seldom grows; not more, since a long
    // text may be one word.
    spans.reserve(std::min<qsizetype>(n / 6 + 1, 1024));
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isWordChar(text[i]))
            ++i;
        if (i == n)
            break;
        const qsizetype start = i;
        // Marks and invisible characters alone fold to nothing: no word, as for the index.
        bool letters = false;
        for (; i < n && isWordChar(text[i]); ++i)
            letters = letters || !foldsToNothing(text[i].unicode());
        if (letters)
            spans.append({start, i});
    }
    return spans;
}

bool FoldedStartsWith(QStringView word, QStringView foldedPrefix)
{
    // k counts the prefix characters matched so far; an empty prefix matches every word.
    const auto& table = foldTable();
    qsizetype k = 0;
    const auto next = [&](QChar f) {
        if (foldedPrefix[k] != f)
            return false;
        ++k;
        return true;
    };
    for (QChar c : word) {
        if (k == foldedPrefix.size())
            return true;
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (!next(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u)))
                return false;
            continue;
        }
        const QString rare = u < TableEnd ? QString() : foldOne(u);
        const QString& folded = u < TableEnd ? table[u] : rare;
        // The prefix may end inside a two-letter folding. For "Straße" and "stras", ß gives "ss":
        // its first s completes the prefix, and the bound on k skips the second.
        for (QChar f : folded)
            if (k < foldedPrefix.size() && !next(f))
                return false;
    }
    return k == foldedPrefix.size();
}

QString FoldedTableWords(QStringView table)
{
    QString out;
    for (QStringView line : table.tokenize(u'\n')) {
        const QString words = FoldedWords(line);
        if (words.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(" \uE000 ");
        out += words;
    }
    return out;
}

QString FoldedWords(QStringView text)
{
    const auto& table = foldTable();
    QString out;
    out.reserve(text.size());
    // A separator is written before a word's first folded character: a word that folds to nothing
    // (a lone mark) adds nothing.
    bool inWord = false;
    bool separate = false;
    for (QChar c : text) {
        if (!isWordChar(c)) {
            inWord = false;
            continue;
        }
        if (!inWord)
            separate = !out.isEmpty();
        inWord = true;
        const qsizetype before = out.size();
        if (separate)
            out.append(u' ');
        appendFolded(out, c, table);
        if (out.size() == before + (separate ? 1 : 0))
            out.truncate(before);
        else
            separate = false;
    }
    return out;
}

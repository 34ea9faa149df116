#include "app/Codec.h"

#include "app/AppError.h"

#include <QTextCodec>

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::vector<int> fromUnicode = std::vector<int>(0x10000, -1);

    Tables()
    {
        QTextCodec* codec = QTextCodec::codecForName("windows-1250");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = codec ? codec->toUnicode(&byte, 1) : QString();
            char16_t u = s.size() == 1 ? s.at(0).unicode() : u'\uFFFD';
            // The five bytes the code page leaves undefined map to the C1 controls of the same
            // number, as Windows does, so such bytes in a card survive a load and a save.
            if (u == u'\uFFFD')
                u = char16_t(b);
            toUnicode[b] = u;
        }
        for (int b = 255; b >= 0; --b)
            fromUnicode[toUnicode[b]] = b;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

QString fromCp1250(const QByteArray& bytes)
{
    const auto& t = tables().toUnicode;
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        dst[i] = QChar(t[src[i]]);
    return out;
}

QByteArray toCp1250(const QString& text)
{
    const auto& t = tables().fromUnicode;
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const QChar* src = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const int b = t[src[i].unicode()];
        if (b < 0)
            throw AppError(QStringLiteral("Znak \"%1\" nelze uložit v kódování Windows-1250").arg(src[i]));
        dst[i] = char(b);
    }
    return out;
}

bool cp1250CanHold(QChar c)
{
    return tables().fromUnicode[c.unicode()] >= 0;
}

StorableText KeepStorable(QStringView text, qsizetype cursor, QStringView refused)
{
    StorableText out{QString(), QString(), cursor};
    qsizetype i = 0;
    // Nothing to leave out is the common case: the text is taken as it is.
    while (i < text.size() && cp1250CanHold(text[i]) && !refused.contains(text[i]))
        ++i;
    if (i == text.size()) {
        out.text = text.toString();
        return out;
    }
    out.text.reserve(text.size());
    out.text.append(text.left(i));
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool held = cp1250CanHold(c);
        if (held && !refused.contains(c)) {
            out.text.append(c);
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        if (i < cursor)
            out.cursor -= std::min(length, cursor - i);
        if (!held) {
            const QStringView character = text.mid(i, length);
            if (!out.dropped.contains(character))
                out.dropped.append(character);
        }
        i += length - 1;
    }
    return out;
}

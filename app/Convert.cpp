/*
 * Parses an integer by hand, in 64 bits, so that overflow is seen before the result is narrowed to
 * int.
 */
#include "app/Convert.h"

#include "app/AppError.h"

#include <limits>

int StrToInt(const QString& text)
{
    auto fail = [&]() -> int { throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text)); };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == n)
        return fail();
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return fail();
        value = value * 10 + (c - u'0');
        // The limit is 2147483648, one above the largest int, because the sign is applied later:
        // "-2147483648" passes, while "2147483648" fails at the range check below. Stopping here
        // also keeps value itself from overflowing.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return fail();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return fail();
    return int(value);
}

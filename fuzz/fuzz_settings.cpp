// The settings reader: always five lines, the colour line converted or refused with a message,
// and the lines written back read the same.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "app/Colors.h"
#include "app/Convert.h"
#include "settings/SettingsFile.h"

// Parses the bytes, compares the lines with what ReadSettingsLines gives for the same bytes on
// disk, then sends them through SettingsBytes and back. The third line decides how far a run goes:
// unless it reads as a number, the round trip is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = ParseSettingsLines(bytes);
    if (lines.size() != 5)
        fuzz::broken("not five lines");
    int color = 0;
    bool colorRead = false;
    try {
        color = StrToInt(lines.at(2));
        // Set before the colour conversion, so a number that ColorFromValue refuses still goes
        // through the round trip.
        colorRead = true;
        (void)ColorFromValue(color);
    } catch (const AppError&) {
    }

    const QString path = fuzz::scratchFolder() + QStringLiteral("/config.txt");
    fuzz::writeFile(path, bytes);
    try {
        if (ReadSettingsLines(path) != lines)
            fuzz::broken("the file reads otherwise than its bytes");
    } catch (const AppError&) {
    }

    if (!colorRead)
        return 0;
    try {
        const bool autoSave = lines.at(4) == u"1";
        const QStringList again =
            ParseSettingsLines(SettingsBytes(lines.at(0), lines.at(1), color, lines.at(3), autoSave));
        // The colour is compared as a number and the last line as a flag, because SettingsBytes
        // gets only those values and not the original spelling.
        if (again.at(0) != lines.at(0) || again.at(1) != lines.at(1) || again.at(3) != lines.at(3) ||
            StrToInt(again.at(2)) != color || (again.at(4) == u"1") != autoSave)
            fuzz::broken("settings written and read again differ");
    } catch (const AppError&) {
    }
    return 0;
}

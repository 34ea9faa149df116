#pragma once

#include <QString>

// The fixed names of what lies in the program's folder (App().ProgramDir). A folder's name ends
// with "/".
inline constexpr char16_t ConfigFileName[] = u"config.txt";
inline constexpr char16_t ScratchFileName[] = u"$KartTemp.file";
inline constexpr char16_t NoPictureFileName[] = u"nselect.bmp";
inline constexpr char16_t WorkingFolderName[] = u"TEMP/";
// Held by the copy of the program that works in the working folder itself.
inline constexpr char16_t WorkingFolderLockName[] = u"TEMP.lock";
inline constexpr char16_t CardFolderName[] = u"FILES/";
inline constexpr char16_t RecoveryFolderName[] = u"RECOVERY/";

// One of the names above in the given program folder (ending with "/").
QString InProgramFolder(const QString& programDir, const char16_t* name);
// The same in App().ProgramDir.
QString ProgramFile(const char16_t* name);

// The program's card folder, ending with "/".
QString CardFolder();

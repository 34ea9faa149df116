// The card unpacker and the readers behind it, fed raw bytes as the card file.
#include "OpenCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::openCardBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

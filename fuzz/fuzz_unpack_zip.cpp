// The card unpacker fed well-formed and near-well-formed ZIP files built from a recipe, so that
// the fuzzer reaches past the archive's own checks: names, sizes, attributes, overlapping data.
#include "OpenCard.h"
#include "ZipRecipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::openCardBytes(fuzz::buildZip(fuzz::decodeRecipe(data, size)));
    return 0;
}

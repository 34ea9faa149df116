#pragma once

#include <zip.h>

#include <memory>

// libzip handles that are given back however the code using them ends. An archive opened for
// writing is discarded, not written: the writers commit with zip_close themselves.
struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

struct ZipMemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipMember = std::unique_ptr<zip_file_t, ZipMemberCloser>;

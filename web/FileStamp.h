#pragma once

#include <sys/stat.h>

#include <string>

namespace korvat::web {

// What tells whether a file has changed since it was read, without reading it: which file the
// name leads to (symbolic links followed, so a link moved to a renewed certificate counts),
// its size and times, or why it could not be opened.
struct FileStamp {
    std::string path;
    int error = 0;  // errno of a file that is not there or cannot be looked at
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    // The file's stamp as it is now.
    static FileStamp Of(const std::string& path);
    // As `status` shows it: that of a file as it was opened and read.
    static FileStamp Of(const std::string& path, const struct stat& status);

    bool operator==(const FileStamp& other) const;
};

}  // namespace korvat::web

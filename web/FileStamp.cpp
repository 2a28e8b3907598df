/*
 * Takes a file's identity, size and times from stat and compares stamps field by field. When stat
 * fails, the stamp holds just the path and errno, so repeated failures for the same reason compare
 * equal.
 */
#include "web/FileStamp.h"

#include <cerrno>
#include <tuple>

namespace korvat::web {

namespace {

auto Fields(const FileStamp& stamp) {
    // timespec has no operator==, so its parts are listed. A field added to FileStamp must be
    // added here too, or its changes go unnoticed.
    return std::tie(stamp.path, stamp.error, stamp.device, stamp.inode, stamp.size,
                    stamp.modified.tv_sec, stamp.modified.tv_nsec, stamp.changed.tv_sec,
                    stamp.changed.tv_nsec);
}

}  // namespace

FileStamp FileStamp::Of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return FileStamp{.path = path, .error = errno};
    return Of(path, status);
}

FileStamp FileStamp::Of(const std::string& path, const struct stat& status) {
    return FileStamp{.path = path,
                     .device = status.st_dev,
                     .inode = status.st_ino,
                     .size = status.st_size,
                     .modified = status.st_mtim,
                     .changed = status.st_ctim};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return Fields(*this) == Fields(other);
}

}  // namespace korvat::web

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvat {

// The ordered strings Split fills: unsorted, duplicates and empty strings allowed.
//
// The refresh splits every merged line into the same list, so clearing keeps the strings and
// their buffers; a refill of fields no longer than before allocates nothing.
class FieldList {
public:
    int count() const noexcept { return count_; }

    // Fails with "List index out of bounds (%d)" outside 0 .. count-1.
    const std::string& at(int index) const;

    void clear() noexcept { count_ = 0; }

    // A new empty field at the end, for the caller to fill in place.
    std::string& append();
    void append(std::string_view text) { append().assign(text); }

private:
    // Strings past count_ are spares kept from earlier fills.
    std::vector<std::string> fields_;
    int count_ = 0;
};

}  // namespace korvat

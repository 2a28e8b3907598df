#include "table/FieldList.h"

#include "app/Failure.h"

namespace korvat {

const std::string& FieldList::at(int index) const {
    if (index < 0 || index >= count_) {
        throw ListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return fields_[static_cast<std::size_t>(index)];
}

std::string& FieldList::append() {
    const auto index = static_cast<std::size_t>(count_);
    if (index == fields_.size()) {
        fields_.emplace_back();
    } else {
        fields_[index].clear();
    }
    ++count_;
    return fields_[index];
}

}  // namespace korvat

#include "table/FieldList.h"

#include "base/Failure.h"

namespace korvat {

const std::string& FieldList::at(int index) const {
    CheckListIndex(index, count_);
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

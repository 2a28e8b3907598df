#include "simulator/Counted.h"

namespace korvat::device {

std::string Counted(long long count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text.append(noun);
    if (count != 1) text += "s";
    return text;
}

}  // namespace korvat::device

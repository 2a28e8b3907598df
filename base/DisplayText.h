#pragma once

#include <QString>
#include <string_view>

namespace korvat {

// Reply lines are bytes. Shown as UTF-8 where they are valid UTF-8 (what Linux devices send),
// otherwise byte for byte as Latin-1, so no byte is ever lost or shown as a replacement mark.
QString DisplayText(std::string_view bytes);

}  // namespace korvat

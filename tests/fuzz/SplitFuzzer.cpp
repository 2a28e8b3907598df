#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/LineComparison.h"
#include "table/FieldList.h"
#include "table/Split.h"

// Split on any text the lists can hold (no NUL): at least one field; without a double quote
// the fields joined by "," give the text back. The refresh's straight reading of the leading
// fields gives Split's fields, wherever a quote stands.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text =
        korvat::UpToFirstNul(std::string_view(reinterpret_cast<const char*>(data), size));
    static korvat::FieldList fields;
    korvat::Split(',', text, fields);
    if (fields.count() < 1) std::abort();

    std::string_view pieces[6];
    const korvat::LeadingFields leading = korvat::PlainFields(',', text, pieces);
    if (leading.count > static_cast<std::size_t>(fields.count())) std::abort();
    for (std::size_t i = 0; i < leading.count; ++i) {
        if (pieces[i] != fields.at(static_cast<int>(i))) std::abort();
    }
    if (leading.whole && leading.count != static_cast<std::size_t>(fields.count())) std::abort();

    if (text.find('"') != std::string_view::npos) return 0;
    std::string joined;
    for (int i = 0; i < fields.count(); ++i) {
        if (i > 0) joined += ',';
        joined += fields.at(i);
    }
    if (joined != text) std::abort();
    return 0;
}

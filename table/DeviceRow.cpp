#include "table/DeviceRow.h"

#include <algorithm>
#include <charconv>

#include "table/Split.h"

namespace korvat {

namespace {
// Fields after the last one a column shows are not looked at.
constexpr std::size_t kShownFields = static_cast<std::size_t>(*std::max_element(
                                         kDeviceColumnFields.begin(), kDeviceColumnFields.end())) +
                                     1;

// The timeout as its cell shows it, without a heap allocation per row.
struct TimeoutText {
    std::array<char, 8> text{};
    std::string_view view(Timeout timeout) {
        const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), timeout);
        (void)error;
        return {text.data(), static_cast<std::size_t>(end - text.data())};
    }
};
}  // namespace

DeviceRow MakeDeviceRow(const SharedText& line, Timeout timeout, FieldList& fields) {
    // Fields 0 to 5 are shown. They are pieces of the line, which the row refers to, unless a
    // double quote comes before the last of them: then Split has to make them.
    std::array<std::string_view, kShownFields> shown{};
    const LeadingFields leading = PlainFields(',', line.view(), shown);
    std::size_t count = leading.count;
    if (count < shown.size() && !leading.whole) {
        Split(',', line.view(), fields);
        count = static_cast<std::size_t>(fields.count());
        for (std::size_t i = 0; i < shown.size() && i < count; ++i)
            shown[i] = fields.at(static_cast<int>(i));
    }
    const auto field = [&](int index) -> std::string_view {
        return static_cast<std::size_t>(index) < count ? shown[static_cast<std::size_t>(index)]
                                                       : std::string_view();
    };
    TimeoutText timeout_text;
    const std::array<std::string_view, DeviceColumnCount> cells = {
        field(kDeviceColumnFields[RemoteIpColumn]),   field(kDeviceColumnFields[LocalIpColumn]),
        field(kDeviceColumnFields[DeviceNameColumn]), field(kDeviceColumnFields[MacAddressColumn]),
        field(kDeviceColumnFields[VersionColumn]),    timeout_text.view(timeout)};
    return {GridRow(line, cells), timeout};
}

}  // namespace korvat

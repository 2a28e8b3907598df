#include "table/Split.h"

#include <string>

namespace korvat {

namespace {

constexpr char kQuote = '"';
constexpr std::size_t kEnd = std::string_view::npos;

bool IsWhiteSpace(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
}

std::size_t SkipWhiteSpace(std::string_view text, std::size_t at) noexcept {
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    return at;
}

// Without a double quote every piece is one quoted item, so the parse comes down to this.
void SplitPlainly(char delimiter, std::string_view text, FieldList& fields) {
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != kEnd; at = text.find(delimiter, start)) {
        fields.append(text.substr(start, at - start));
        start = at + 1;
    }
    fields.append(text.substr(start));
}

// Only lines holding a double quote come here, so building the wrapped copy costs little.
std::string Wrap(char delimiter, std::string_view text) {
    std::string wrapped;
    wrapped.reserve(text.size() + 16);
    wrapped += kQuote;
    for (const char c : text) {
        if (c == delimiter) {
            wrapped += kQuote;
            wrapped += delimiter;
            wrapped += kQuote;
        } else {
            wrapped += c;
        }
    }
    wrapped += kQuote;
    return wrapped;
}

// Reads the quoted item that opens at `at` into `item`; returns where the parse goes on.
std::size_t ReadQuoted(std::string_view wrapped, std::size_t at, std::string& item) {
    std::size_t from = at + 1;
    for (;;) {
        const std::size_t quote = wrapped.find(kQuote, from);
        if (quote == kEnd) {
            // Unclosed: the item still loses its last character, whatever that is.
            item.append(wrapped.substr(from));
            if (!item.empty()) item.pop_back();
            return wrapped.size();
        }
        if (quote + 1 < wrapped.size() && wrapped[quote + 1] == kQuote) {
            item.append(wrapped.substr(from, quote + 1 - from));
            from = quote + 2;
            continue;
        }
        // The closing quote is the last character, the one the item loses.
        item.append(wrapped.substr(from, quote - from));
        return quote + 1;
    }
}

void SplitWrapped(char delimiter, std::string_view wrapped, FieldList& fields) {
    const std::size_t end = wrapped.size();
    std::size_t at = SkipWhiteSpace(wrapped, 0);
    while (at < end) {
        std::string& item = fields.append();
        if (wrapped[at] == kQuote) {
            at = ReadQuoted(wrapped, at, item);
        } else {
            std::size_t stop = at;
            while (stop < end && !IsWhiteSpace(wrapped[stop]) && wrapped[stop] != delimiter)
                ++stop;
            item.assign(wrapped.substr(at, stop - at));
            at = stop;
        }
        at = SkipWhiteSpace(wrapped, at);
        if (at < end && wrapped[at] == delimiter) {
            // The wrapped text ends in a quote, so this needs the quote as delimiter.
            if (at == end - 1) fields.append();
            at = SkipWhiteSpace(wrapped, at + 1);
        }
    }
}

}  // namespace

LeadingFields PlainFields(char delimiter, std::string_view text,
                          std::span<std::string_view> fields) noexcept {
    LeadingFields leading;
    std::size_t start = 0;
    while (leading.count < fields.size()) {
        const std::size_t at = text.find(delimiter, start);
        const std::string_view piece = text.substr(start, at == kEnd ? kEnd : at - start);
        if (piece.find(kQuote) != kEnd) return leading;
        fields[leading.count++] = piece;
        if (at == kEnd) {
            leading.whole = true;
            return leading;
        }
        start = at + 1;
    }
    return leading;
}

void Split(char delimiter, std::string_view text, FieldList& fields) {
    fields.clear();
    if (text.find(kQuote) == kEnd) {
        SplitPlainly(delimiter, text, fields);
    } else {
        SplitWrapped(delimiter, Wrap(delimiter, text), fields);
    }
}

}  // namespace korvat

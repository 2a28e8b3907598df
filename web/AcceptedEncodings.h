#pragma once

#include <string_view>

namespace korvat::web {

// Whether an Accept-Encoding header's value lets the response be gzip-compressed: "gzip" (or
// "*") among its codings with a weight above 0. An empty value does not.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace korvat::web

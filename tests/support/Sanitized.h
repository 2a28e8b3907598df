#pragma once

namespace korvat::testing {

// Whether this build runs under AddressSanitizer: its programs start and end several times
// slower, which tests that time a start or an exit allow for.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace korvat::testing

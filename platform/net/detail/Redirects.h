// How the URL session follows a redirect, kept apart from the transfer plumbing so that each rule
// can be checked on its own.
//
// A redirect may lead to another web address only: into "file:" or any other scheme it is
// refused as an unsupported URL, and from "https" down to "http" as App Transport Security
// refuses plain HTTP. 303 turns every method but HEAD into a GET without body, 301 and 302 turn
// a POST into one; 307 and 308 repeat the request as it was. Whether the headers set by the caller
// go along is the caller's to decide with `originOf`: they belong to the origin they were set for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/URLSessionTypes.h"

namespace platform::detail {

// Whether an answer with this status is a redirect that the session follows.
[[nodiscard]] bool isFollowedRedirect(long status);

// "scheme://host:port" of a web URL in lower case, the port filled in for the scheme; empty for
// any other URL. Two URLs are of one origin when these are equal and not empty.
[[nodiscard]] std::string originOf(std::string_view url);

struct RedirectHop {
  std::optional<URLErrorCode> refusal;  // set: the transfer fails with this code
  std::string method;                   // of the next request
  bool keepsBody = true;                // whether the request body goes along
};

// The next request after an answer of `status` to `method` for `from`, redirected to `to`
// (absolute, as the answer's "Location" resolved against `from`).
[[nodiscard]] RedirectHop redirectHop(std::string_view from, std::string_view to, long status,
                                      std::string_view method);

}  // namespace platform::detail

// Text from the asset server (a catalog key, a folder name) as it goes into a log line: in
// double quotes with JSON escapes, so that a line feed or other control character in it cannot
// forge or cut a line.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <string>
#include <string_view>

namespace quillory::detail {

[[nodiscard]] inline std::string quotedForLog(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace quillory::detail

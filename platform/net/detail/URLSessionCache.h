// The on-disk cache behind `reloadRevalidatingCacheData`: one file per URL slot, holding the
// answer's status, headers and body, written atomically; at most 4096 entries of 512 KB each.
// Thread-safe: every operation works on whole files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/URLSessionTypes.h"

namespace platform::detail {

struct CachedAnswer {
  int statusCode = 200;
  HTTPHeaders headers;
  std::string body;
};

class URLSessionCache {
 public:
  // An absent folder gives a cache that keeps nothing.
  explicit URLSessionCache(std::optional<std::filesystem::path> folder)
      : folder_(std::move(folder)) {}

  [[nodiscard]] std::optional<CachedAnswer> lookup(const std::string& url) const;
  // Keeps the answer unless it carries no validator or forbids storing; errors are dropped (a
  // cache that cannot write only costs a full download later).
  void store(const std::string& url, const CachedAnswer& answer) const;

 private:
  [[nodiscard]] std::filesystem::path entryPath(const std::string& url) const;

  std::optional<std::filesystem::path> folder_;
};

}  // namespace platform::detail

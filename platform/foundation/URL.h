// URLs as the system uses them: absolute web addresses of the asset server, file URLs of local
// files and folders, relative paths appended to either, and components with query items.
//
// A `URL` is an immutable value holding its absolute, percent-encoded text. Appending percent-
// encodes every character that a path segment does not allow, so a folder name with a space, "%"
// or "?" stays inside its segment. A URL whose path ends in "/" carries the directory hint.
// Everything is thread-safe and nothing throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class URL {
 public:
  // An absolute URL (with a scheme); nullopt for a relative reference or malformed text.
  [[nodiscard]] static std::optional<URL> fromString(std::string_view text);
  // The file URL ("file:///...") of a path; a relative path is taken from the working folder.
  // `isDirectory` adds the directory hint.
  [[nodiscard]] static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

  [[nodiscard]] const std::string& absoluteString() const { return text_; }
  [[nodiscard]] std::string scheme() const;
  [[nodiscard]] bool isFileURL() const;
  [[nodiscard]] bool hasDirectoryPath() const;
  // The percent-decoded path, without the trailing "/" of a directory ("/" stays "/").
  [[nodiscard]] std::string path() const;
  [[nodiscard]] std::string lastPathComponent() const;
  // The percent-encoded query without "?", nullopt when the URL has none.
  [[nodiscard]] std::optional<std::string> query() const;
  // The file system path of a file URL (the decoded path).
  [[nodiscard]] std::filesystem::path fileSystemPath() const { return path(); }

  // Appends one path component; a "/" inside it is encoded, so it never starts a sub-folder.
  [[nodiscard]] URL appendingPathComponent(std::string_view component,
                                           bool isDirectory = false) const;
  // Appends a relative path: "a/b" adds the two components "a" and "b".
  [[nodiscard]] URL appending(std::string_view relativePath, bool isDirectory = false) const;

  friend bool operator==(const URL&, const URL&) = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// The parts of a URL, for replacing its query.
class URLComponents {
 public:
  // The components of `url` as it stands (not resolved against a base URL).
  [[nodiscard]] static std::optional<URLComponents> fromURL(const URL& url);

  // Decoded name/value pairs; empty when the URL has no query.
  [[nodiscard]] std::vector<URLQueryItem> queryItems() const;
  // Replaces the whole query; an empty list removes it.
  void setQueryItems(const std::vector<URLQueryItem>& items);
  // The URL of the components; nullopt when they no longer form an absolute URL.
  [[nodiscard]] std::optional<URL> url() const;

 private:
  explicit URLComponents(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace platform

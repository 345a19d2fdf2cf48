/*
 * Looks up translated texts in per-locale JSON tables and fills in their format specifiers. lookUp
 * reads each table file once under a lock and caches the result, a failed read included.
 * localizedString tries the full locale's table, then the language's, then falls back to the key.
 * formatLocalized copies the format character by character and replaces each recognised specifier
 * with the text of the argument it selects.
 */
#include "platform/foundation/Localization.h"

#include <unicode/locid.h>

#include <boost/json/parse.hpp>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/FileReader.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Resources.h"

namespace platform {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

std::mutex tablesMutex;
// A path maps to nullopt when its file could not be read or parsed, so later lookups skip it
// without reading the disk again.
std::map<std::filesystem::path, std::optional<Table>> tables;  // Guarded by tablesMutex.

std::optional<Table> readTable(const std::filesystem::path& path) {
  const auto text = readWholeFile(path);
  if (!text.ok()) return std::nullopt;
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec, {}, jsonio::parseOptions());
  if (ec || !value.is_object()) return std::nullopt;
  Table table;
  for (const auto& [key, text] : value.get_object()) {
    // Entries whose value is not a string are dropped; the rest of the table still loads.
    if (text.is_string()) table.emplace(std::string(key), std::string(text.get_string()));
  }
  return table;
}

// Looks `key` up in the table file `path`, reading it on first use.
std::optional<std::string> lookUp(const std::filesystem::path& path, std::string_view key) {
  std::lock_guard lock(tablesMutex);
  auto it = tables.find(path);
  // The file is read while the lock is held, so two threads asking for the same new table read it
  // only once.
  if (it == tables.end()) it = tables.emplace(path, readTable(path)).first;
  if (!it->second) return std::nullopt;
  auto entry = it->second->find(key);
  if (entry == it->second->end()) return std::nullopt;
  return entry->second;
}

std::string numberText(double value) {
  char buffer[32];
  // With no format given, to_chars writes the shortest text that reads back the same value: 0.1
  // gives "0.1" and 3.0 gives "3".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string argumentText(const FormatArgument& argument) {
  if (const auto* i = std::get_if<long long>(&argument)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&argument)) return numberText(*d);
  return std::get<std::string>(argument);
}

}  // namespace

std::filesystem::path localizableTablesFolder() { return resourcesDirectory() / "Localizable"; }

std::string localizedString(std::string_view key, const std::filesystem::path& folder) {
  const icu::Locale& locale = icu::Locale::getDefault();
  const std::string full = locale.getBaseName();
  const std::string language = locale.getLanguage();
  // For the locale pt_BR the base name differs from "pt", so pt_BR.json is tried first; for a
  // plain "pt" locale that step is skipped.
  if (!full.empty() && full != language) {
    if (auto text = lookUp(folder / (full + ".json"), key)) return *text;
  }
  if (!language.empty()) {
    if (auto text = lookUp(folder / (language + ".json"), key)) return *text;
  }
  return std::string(key);
}

std::string localizedString(std::string_view key) {
  return localizedString(key, localizableTablesFolder());
}

std::string formatLocalized(std::string_view format, std::span<const FormatArgument> arguments) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;  // the argument of the next specifier without a position
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    std::size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    // Optional position "N$".
    std::size_t position = 0;
    std::size_t k = j;
    while (k < format.size() && format[k] >= '0' && format[k] <= '9') {
      position = position * 10 + static_cast<std::size_t>(format[k] - '0');
      ++k;
    }
    // Digits count as a position only when a '$' follows and they are not zero: "%2$@" takes index
    // 1. Otherwise j stays on the first digit.
    if (k < format.size() && format[k] == '$' && position > 0) {
      j = k + 1;
    } else {
      position = 0;
    }
    // Length modifiers such as the "ll" of "%lld" are skipped, so the letter after them decides
    // the conversion.
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q' ||
                                 format[j] == 'z' || format[j] == 't' || format[j] == 'j')) {
      ++j;
    }
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char conversion = format[j];
    const bool known = conversion == '@' || conversion == 'd' || conversion == 'i' ||
                       conversion == 'u' || conversion == 'f' || conversion == 'g' ||
                       conversion == 'e';
    // An unrecognised conversion is copied as written and uses no argument.
    if (!known) {
      out.append(format.substr(i, j - i + 1));
      i = j;
      continue;
    }
    // Only unpositioned specifiers advance next, so in "%2$@ %@" the second specifier takes the
    // first argument.
    const std::size_t index = position > 0 ? position - 1 : next++;
    // The conversion letter does not shape the output; the argument's own kind picks its text, so
    // 2.5 under "%d" prints "2.5".
    if (index < arguments.size()) out += argumentText(arguments[index]);
    i = j;
  }
  return out;
}

}  // namespace platform

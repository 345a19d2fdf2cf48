#include "platform/coredata/PersistentHistory.h"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

// Archive: magic "QKA1", class name length (1 byte) and name, payload length (4 bytes, little
// endian), payload. Token payload: version (1 byte), identifier length (1 byte) and text,
// transaction number (8 bytes, little endian).
constexpr std::string_view kMagic = "QKA1";
constexpr std::string_view kClassName = "NSPersistentHistoryToken";
constexpr std::uint8_t kTokenVersion = 1;

void putLE(Data& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t getLE(const Data& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return value;
}

Error corrupt(std::string why) {
  return Error{kCocoaErrorDomain, kCoderReadCorruptError,
               "The data couldn't be read because it isn't in the correct format: " + why};
}

}  // namespace

std::optional<PersistentHistoryChangeRequest> nextHistoryPage(
    const PersistentHistoryChangeRequest& request,
    const std::vector<PersistentHistoryTransaction>& page) {
  if (request.fetchLimit == 0) return std::nullopt;
  std::size_t changes = 0;
  for (const auto& transaction : page) changes += transaction.changes.size();
  if (changes < request.fetchLimit) return std::nullopt;
  // The last transaction may have been cut: the next page starts at it again, after its last
  // change read (a page that reached its limit ends with a change).
  const PersistentHistoryTransaction& last = page.back();
  PersistentHistoryChangeRequest next = request;
  if (last.changes.empty()) {
    next.afterToken = last.token;
    return next;
  }
  next.afterToken = PersistentHistoryToken{last.token.storeIdentifier, last.transactionNumber - 1};
  next.afterChangeID = last.changes.back().changeID;
  return next;
}

Result<Data> archivedData(const PersistentHistoryToken& token, bool /*requiringSecureCoding*/) {
  // Tokens always archive securely: the reader checks the class before it reads a field.
  if (token.storeIdentifier.empty() || token.storeIdentifier.size() > 255) {
    return Error{kCocoaErrorDomain, kCoderValueNotFoundError,
                 "The token has no valid store identifier and cannot be archived."};
  }
  Data payload;
  payload.push_back(kTokenVersion);
  payload.push_back(static_cast<std::uint8_t>(token.storeIdentifier.size()));
  payload.insert(payload.end(), token.storeIdentifier.begin(), token.storeIdentifier.end());
  putLE(payload, static_cast<std::uint64_t>(token.transactionNumber), 8);

  Data out(kMagic.begin(), kMagic.end());
  out.push_back(static_cast<std::uint8_t>(kClassName.size()));
  out.insert(out.end(), kClassName.begin(), kClassName.end());
  putLE(out, payload.size(), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Result<PersistentHistoryToken> unarchivedToken(const Data& data) {
  std::size_t at = 0;
  if (data.size() < kMagic.size() + 1 || !std::equal(kMagic.begin(), kMagic.end(), data.begin())) {
    return corrupt("not an archive");
  }
  at = kMagic.size();
  const std::size_t nameLength = data[at++];
  if (data.size() < at + nameLength + 4) return corrupt("truncated class name");
  const std::string_view name(reinterpret_cast<const char*>(data.data() + at), nameLength);
  if (name != kClassName) {
    return Error{kCocoaErrorDomain, kCoderReadCorruptError,
                 "value for key 'root' was of unexpected class '" + std::string(name) + "'"};
  }
  at += nameLength;
  const std::size_t payloadLength = getLE(data, at, 4);
  at += 4;
  if (data.size() != at + payloadLength || payloadLength < 2) return corrupt("truncated token");
  if (data[at] != kTokenVersion) return corrupt("unknown token version");
  ++at;
  const std::size_t idLength = data[at++];
  if (idLength == 0 || data.size() != at + idLength + 8) return corrupt("truncated token");
  PersistentHistoryToken token;
  token.storeIdentifier.assign(reinterpret_cast<const char*>(data.data() + at), idLength);
  at += idLength;
  token.transactionNumber = static_cast<std::int64_t>(getLE(data, at, 8));
  return token;
}

}  // namespace platform

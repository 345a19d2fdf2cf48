// `Item`: a card of the containing app's store (entity "Item").
//
// Every value lives in the managed object (see platform/coredata/ManagedObject.h); the accessors
// only name and type them. Use an Item where its context may be used (the view context: the
// main actor).
//
// JSON: `encode` writes the card's object form (every object-valued attribute under its key, null
// when absent; no barcode picture, logo or folder). `decode` builds a new card in the controller's
// view context from one JSON object and raises the decoder's own `platform::DecodingError` for a
// missing, null or mistyped value, or `ImportError` (duplicateIdentifier) for a card whose id the
// context already holds; nothing is saved, and what it inserted before failing stays in the
// context for the caller to keep or roll back.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObject.h"

namespace quillory {

class Folder;
class Location;
class PersistenceController;

class Item : public platform::ManagedObject {
 public:
  static constexpr const char* kEntityName = "Item";
  Item() = default;

  [[nodiscard]] std::optional<std::string> barcode() const { return stringValue("barcode"); }
  void setBarcode(std::optional<std::string> v) { setText("barcode", std::move(v)); }
  [[nodiscard]] std::optional<platform::Data> barcodeImage() const {
    return dataValue("barcodeImage");
  }
  void setBarcodeImage(std::optional<platform::Data> v) { setBytes("barcodeImage", std::move(v)); }
  [[nodiscard]] std::optional<platform::Data> color() const { return dataValue("color"); }
  void setColor(std::optional<platform::Data> v) { setBytes("color", std::move(v)); }
  [[nodiscard]] bool favorite() const { return boolValue("favorite"); }
  void setFavorite(bool v) { setValue("favorite", v); }
  [[nodiscard]] std::optional<platform::UUID> id() const { return uuidValue("id"); }
  void setId(std::optional<platform::UUID> v);
  [[nodiscard]] std::optional<platform::Instant> lastUsed() const { return dateValue("lastUsed"); }
  void setLastUsed(std::optional<platform::Instant> v);
  [[nodiscard]] std::optional<platform::Data> logoImage() const { return dataValue("logoImage"); }
  void setLogoImage(std::optional<platform::Data> v) { setBytes("logoImage", std::move(v)); }
  [[nodiscard]] std::optional<std::string> name() const { return stringValue("name"); }
  void setName(std::optional<std::string> v) { setText("name", std::move(v)); }
  [[nodiscard]] bool nameDisplayed() const { return boolValue("nameDisplayed"); }
  void setNameDisplayed(bool v) { setValue("nameDisplayed", v); }
  [[nodiscard]] std::optional<std::string> notes() const { return stringValue("notes"); }
  void setNotes(std::optional<std::string> v) { setText("notes", std::move(v)); }
  [[nodiscard]] std::optional<platform::Data> photo() const { return dataValue("photo"); }
  void setPhoto(std::optional<platform::Data> v) { setBytes("photo", std::move(v)); }
  [[nodiscard]] std::optional<platform::Data> photoSecondary() const {
    return dataValue("photoSecondary");
  }
  void setPhotoSecondary(std::optional<platform::Data> v) {
    setBytes("photoSecondary", std::move(v));
  }
  [[nodiscard]] std::optional<std::string> symbol() const { return stringValue("symbol"); }
  void setSymbol(std::optional<std::string> v) { setText("symbol", std::move(v)); }
  [[nodiscard]] std::optional<platform::Instant> timestamp() const {
    return dateValue("timestamp");
  }
  void setTimestamp(std::optional<platform::Instant> v);
  [[nodiscard]] std::optional<std::string> type() const { return stringValue("type"); }
  void setType(std::optional<std::string> v) { setText("type", std::move(v)); }
  [[nodiscard]] std::optional<std::string> typeOriginal() const {
    return stringValue("typeOriginal");
  }
  void setTypeOriginal(std::optional<std::string> v) { setText("typeOriginal", std::move(v)); }
  [[nodiscard]] std::optional<std::string> urlString() const { return stringValue("urlString"); }
  void setUrlString(std::optional<std::string> v) { setText("urlString", std::move(v)); }
  [[nodiscard]] std::int16_t useCount() const {
    return static_cast<std::int16_t>(integerValue("useCount"));
  }
  void setUseCount(std::int16_t v) { setValue("useCount", std::int64_t{v}); }

  [[nodiscard]] std::shared_ptr<Folder> folder() const;
  void setFolder(const std::shared_ptr<Folder>& folder);
  [[nodiscard]] std::vector<std::shared_ptr<Location>> locations() const;
  void setLocations(const std::vector<std::shared_ptr<Location>>& locations);

  [[nodiscard]] boost::json::object encode() const;
  // Decodes into `context`; the one-argument form into the view context of
  // `PersistenceController::shared()`.
  static std::shared_ptr<Item> decode(const boost::json::value& json, const std::string& path,
                                      PersistenceController& controller,
                                      platform::ManagedObjectContext& context);
  static std::shared_ptr<Item> decode(const boost::json::value& json);

 private:
  void setText(const char* key, std::optional<std::string> v);
  void setBytes(const char* key, std::optional<platform::Data> v);
};

}  // namespace quillory

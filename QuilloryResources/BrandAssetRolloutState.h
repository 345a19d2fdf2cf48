// Which logo corpus the asset directory holds, as the brand service reports it to the containing
// app: the unpacked seed archive, a staged archive still waiting, a broken baseline, legacy PNG
// logos, WebP logos without a baseline, or nothing.
//
// `detect` looks only at the file system, keeps no state, never fails and never logs; call it from
// any thread. The states in declaration order are also the order of precedence of the
// classification: a valid baseline wins over a staged archive, which wins over a broken state
// file, and so on down to `noAssets`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuilloryResources/BrandAssetLocations.h"

namespace quillory {

class BrandAssetRolloutState {
 public:
  enum Case : std::uint8_t {
    bootstrapActive,       // "bootstrap_active": a valid baseline state file is present
    bootstrapStaged,       // "bootstrap_staged": no valid baseline; logos.zip waits to be unpacked
    bootstrapInvalid,      // "bootstrap_invalid": a state file that does not read as valid
    legacyPNG,             // "legacy_png": the logo folder holds at least one PNG
    webPWithoutBootstrap,  // "webp_without_bootstrap": WebP logos and no PNG
    noAssets,              // "no_assets"
  };

  constexpr BrandAssetRolloutState(Case value) : value_(value) {}  // NOLINT: implicit by design

  // Exactly the six raw texts, case-sensitive; nullopt for any other text.
  [[nodiscard]] static std::optional<BrandAssetRolloutState> fromRawValue(std::string_view raw);
  [[nodiscard]] std::string_view rawValue() const;

  // Classifies the asset directory of `locations`; first match wins:
  //   1. baseline-state.json loads and is a valid baseline      -> bootstrapActive
  //   2. anything exists at logos.zip (file or folder)           -> bootstrapStaged
  //   3. anything exists at baseline-state.json                  -> bootstrapInvalid
  //   4. the visible direct entries of local_images, by lower-cased extension:
  //      "png" -> legacyPNG, else "webp" -> webPWithoutBootstrap, else noAssets
  //      (a missing folder counts as an empty one).
  [[nodiscard]] static BrandAssetRolloutState detect(const BrandAssetLocations& locations);

  // The user-info key under which the state's raw value is posted.
  static constexpr std::string_view notificationUserInfoKey = "brandAssetRolloutState";

  constexpr operator Case() const { return value_; }  // NOLINT: allows switch and ==

 private:
  Case value_;
};

// The name of the notification that carries a newly detected state to the containing app.
[[nodiscard]] const std::string& brandAssetRolloutStateDidChange();

}  // namespace quillory

#include "BrandRecord/Brand.h"

#include "platform/foundation/JSON.h"

namespace quillory {

// Written straight into the text, one brand after the other: a catalog of thousands of brands would
// otherwise first build thousands of small objects, only to throw them away.
std::string encodeCatalog(const BrandCatalog& catalog) {
  using platform::jsonio::appendNumber;
  using platform::jsonio::appendString;
  std::string out;
  out.reserve(160 * catalog.size() + 2);
  out += '{';
  bool first = true;
  for (const auto& [folder, brand] : catalog) {
    if (!first) out += ',';
    first = false;
    appendString(out, folder);
    out += R"(:{"name":)";
    appendString(out, brand.name);
    out += R"(,"folder":)";
    appendString(out, brand.folder);
    out += R"(,"url":)";
    appendString(out, brand.url);
    out += R"(,"tld":)";
    appendString(out, brand.tld);
    out += R"(,"color":)";
    appendString(out, brand.color);
    out += R"(,"modified":)";
    appendNumber(out, brand.modified);
    out += R"(,"desaturate":)";
    out += brand.desaturate ? "true" : "false";
    out += R"(,"old_folder":)";
    appendString(out, brand.oldFolder);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace quillory

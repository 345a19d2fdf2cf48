// Brand logo index over a generated catalog of 50,000 brands (one to four words, a share of
// non-ASCII names, URLs): index build time, and median and 99th-percentile latency of strict and
// non-strict queries of one to three words.
//
//   brand_index_bench [brands] [queries]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "QuilloryResources/BrandLogoIndex.h"
#include "bench/BenchUsage.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillory::Brand;
using quillory::BrandCatalog;

// Every word is lower case, so the capitalising step in generateCatalog visibly changes its first
// letter.
const std::vector<std::string> kAsciiWords = {
    "acme",  "blue",  "bottle", "coffee", "market",  "super", "city",  "fresh",  "golden",
    "star",  "home",  "depot",  "best",   "buy",     "pet",   "shop",  "auto",   "parts",
    "book",  "store", "green",  "leaf",   "river",   "stone", "north", "face",   "sport",
    "check", "point", "fit",    "club",   "mega",    "mart",  "sun",   "rise",   "bank",
    "trust", "air",   "line",   "rail",   "fast",    "food",  "pizza", "burger", "king",
    "queen", "royal", "ocean",  "sky",    "mountain"};
// These are UTF-8 text, many holding multi-byte characters, so their byte lengths differ from
// their character counts.
const std::vector<std::string> kOtherWords = {
    "Café", "Müller",   "Größe",    "Ålesund", "Čokoláda", "Żabka", "Ελληνικά", "Москва",
    "東京", "スーパー", "İstanbul", "Señor",   "Ørsted",   "Łódź",  "Ünlü"};

// The caller's generator is advanced by each pick, so the order of picks fixes every later random
// value.
std::string pick(std::mt19937& random, const std::vector<std::string>& words) {
  return words[random() % words.size()];
}

BrandCatalog generateCatalog(std::size_t count) {
  // With the fixed seed every run builds the same catalogue, but adding, removing or reordering
  // any random() call below changes every brand after it.
  std::mt19937 random(42);
  BrandCatalog catalog;
  catalog.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const bool foreign = random() % 10 == 0;  // one in ten names has non-ASCII words
    const std::size_t words = 1 + random() % 4;
    std::string name;
    for (std::size_t w = 0; w < words; ++w) {
      if (w > 0) name += random() % 8 == 0 ? " & " : " ";
      // In a foreign name, words 0 and 2 come from the non-ASCII list and words 1 and 3 from the
      // ASCII one, so a three-word foreign name is other, ASCII, other.
      std::string word =
          foreign && w % 2 == 0 ? pick(random, kOtherWords) : pick(random, kAsciiWords);
      if (random() % 3 == 0) word[0] = static_cast<char>(std::toupper(word[0]));
      name += word;
    }
    if (random() % 5 == 0) name += "'s";
    const std::string folder = "brand_" + std::to_string(i);
    std::string url = "www.";
    for (char c : name) {
      if (std::isalnum(static_cast<unsigned char>(c))) url += static_cast<char>(std::tolower(c));
    }
    url += std::to_string(i % 100) + ".com";
    // The braced list is evaluated left to right, so the old-folder draw (one in twenty) always
    // precedes the flag draw (one in seven).
    catalog.emplace(folder, Brand{name, folder, url, "com", "FF8800", static_cast<std::int64_t>(i),
                                  random() % 20 == 0 ? "old_" + folder : "", random() % 7 == 0});
  }
  return catalog;
}

std::vector<std::string> generateQueries(std::size_t count) {
  // A separate seed keeps the queries independent of the catalogue's random stream.
  std::mt19937 random(7);
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t words = 1 + random() % 3;
    std::string query;
    for (std::size_t w = 0; w < words; ++w) {
      if (w > 0) query += ' ';
      std::string word = random() % 8 == 0 ? pick(random, kOtherWords) : pick(random, kAsciiWords);
      // One word in four is cut to half its bytes, but never to fewer than two: "mountain" becomes
      // "moun", and "air" becomes "ai".
      if (random() % 4 == 0) word = word.substr(0, std::max<std::size_t>(2, word.size() / 2));
      query += word;
    }
    queries.push_back(query);
  }
  return queries;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  double median;
  double p99;
  double max;
};

// The sample at index q·n is taken, floored and clamped to the last: with 400 samples the median
// is sample 200 and p99 is sample 396; with 9 builds the median is sample 4.
Summary summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99), samples.back()};
}

template <class Run>
Summary timeQueries(const std::vector<std::string>& queries, Run&& run, std::size_t& sink) {
  std::vector<double> samples;
  samples.reserve(queries.size());
  for (const std::string& query : queries) {
    const auto start = Clock::now();
    sink += run(query);
    samples.push_back(millis(Clock::now() - start));
  }
  return summarize(std::move(samples));
}

}  // namespace

int main(int argc, char** argv) {
  // Because numbers is 2, both arguments must be whole numbers above 0, and a third argument is
  // refused.
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[BRANDS [QUERIES]]",
          "Builds the brand logo index over a generated catalog of BRANDS brands (default 50000) "
          "and times QUERIES queries of each kind (default 400).",
          2)) {
    return *status;
  }
  // checkArguments has already validated these arguments, so strtoul needs no error check here.
  const std::size_t brandCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  const std::size_t queryCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 400;
  const BrandCatalog catalog = generateCatalog(brandCount);
  const std::vector<std::string> queries = generateQueries(queryCount);

  std::vector<double> builds;
  quillory::BrandLogoIndex index;
  // The copy into index falls outside the timed span, and the ninth build is the one that serves
  // the queries.
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    quillory::BrandLogoIndex built(catalog);
    builds.push_back(millis(Clock::now() - start));
    index = built;
  }
  const Summary build = summarize(builds);
  // The index keeps the catalog it was built from; this part of the build is a plain copy.
  std::vector<double> copies;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    // The copy is discarded right away; only its duration matters, as the catalogue-copy share of
    // a build.
    BrandCatalog copy = catalog;
    copies.push_back(millis(Clock::now() - start));
  }
  std::printf("brands %zu, queries %zu\n", catalog.size(), queries.size());
  std::printf("build            median %8.2f ms  max %8.2f ms  (9 runs)\n", build.median,
              build.max);
  std::printf("  catalog copy   median %8.2f ms\n", summarize(copies).median);

  std::size_t sink = 0;
  // Non-strict queries run first, then strict ones, over the same query list.
  for (bool strict : {false, true}) {
    const Summary count = timeQueries(
        queries, [&](const std::string& q) { return index.matchesCount(q, strict); }, sink);
    std::printf("%-10s count  median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n",
                strict ? "strict" : "non-strict", count.median, count.p99, count.max);
    const Summary list = timeQueries(
        queries, [&](const std::string& q) { return index.matches(q, strict).size(); }, sink);
    std::printf("%-10s list   median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n",
                strict ? "strict" : "non-strict", list.median, list.p99, list.max);
  }
  // Printing sink puts every counted match into the program's output.
  std::printf("(matches seen: %zu)\n", sink);
  return 0;
}

// libcurl, opened on the first call rather than at process start.
//
// libcurl brings some thirty shared libraries of its own (TLS, Kerberos, LDAP, SSH, ...), and the
// programs that link the URL session start a new process for each command, most of which load
// nothing over the network. So the entry points the session uses are defined here under libcurl's
// own names, and each forwards to the library, which is opened once, on the first call, and stays
// loaded. A program without libcurl stops with the loader's reason, as it would have at start.
// The definitions below take the functions' own names, which the type-checking macros would
// rewrite.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct CurlApi {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_setopt) multiSetopt = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) multiPerform = nullptr;
  decltype(&curl_multi_poll) multiPoll = nullptr;
  decltype(&curl_multi_wakeup) multiWakeup = nullptr;
  decltype(&curl_multi_timeout) multiTimeout = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
};

[[noreturn]] void unavailable(const char* what) {
  const char* reason = dlerror();
  std::fprintf(stderr, "cannot load %s: %s\n", what, reason != nullptr ? reason : "unknown reason");
  std::fflush(stderr);
  std::_Exit(127);
}

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) unavailable(name);
}

CurlApi load() {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) unavailable(kLibrary);
  CurlApi api;
  resolve(library, "curl_global_init", api.globalInit);
  resolve(library, "curl_easy_init", api.easyInit);
  resolve(library, "curl_easy_cleanup", api.easyCleanup);
  resolve(library, "curl_easy_reset", api.easyReset);
  resolve(library, "curl_easy_setopt", api.easySetopt);
  resolve(library, "curl_easy_getinfo", api.easyGetinfo);
  resolve(library, "curl_slist_append", api.slistAppend);
  resolve(library, "curl_slist_free_all", api.slistFreeAll);
  resolve(library, "curl_multi_init", api.multiInit);
  resolve(library, "curl_multi_cleanup", api.multiCleanup);
  resolve(library, "curl_multi_setopt", api.multiSetopt);
  resolve(library, "curl_multi_add_handle", api.multiAddHandle);
  resolve(library, "curl_multi_remove_handle", api.multiRemoveHandle);
  resolve(library, "curl_multi_perform", api.multiPerform);
  resolve(library, "curl_multi_poll", api.multiPoll);
  resolve(library, "curl_multi_wakeup", api.multiWakeup);
  resolve(library, "curl_multi_timeout", api.multiTimeout);
  resolve(library, "curl_multi_info_read", api.multiInfoRead);
  return api;
}

const CurlApi& curl() {
  static const CurlApi api = load();
  return api;
}

// The one argument of a setopt call, read as the type its option number says it has (libcurl
// groups option numbers by argument type), so that it passes on unchanged.
enum class ArgumentType { integer, pointer, function, offset };

ArgumentType argumentType(int option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return ArgumentType::integer;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return ArgumentType::pointer;
  if (option < CURLOPTTYPE_OFF_T) return ArgumentType::function;
  if (option < CURLOPTTYPE_BLOB) return ArgumentType::offset;
  return ArgumentType::pointer;
}

using AnyFunction = void (*)();

template <typename Handle, typename Option, typename Result>
Result forwardOption(Result (*setopt)(Handle*, Option, ...), Handle* handle, Option option,
                     std::va_list arguments) {
  switch (argumentType(static_cast<int>(option))) {
    case ArgumentType::integer:
      return setopt(handle, option, va_arg(arguments, long));
    case ArgumentType::function:
      return setopt(handle, option, va_arg(arguments, AnyFunction));
    case ArgumentType::offset:
      return setopt(handle, option, va_arg(arguments, curl_off_t));
    case ArgumentType::pointer:
      break;
  }
  return setopt(handle, option, va_arg(arguments, void*));
}

}  // namespace

// libcurl's own declarations end the fixed parameters of its variadic functions with an enum,
// which C++ compilers warn about at va_start; the calling convention passes it as the int it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

CURLcode curl_global_init(long flags) { return curl().globalInit(flags); }

CURL* curl_easy_init() { return curl().easyInit(); }

void curl_easy_cleanup(CURL* handle) { curl().easyCleanup(handle); }

void curl_easy_reset(CURL* handle) { curl().easyReset(handle); }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  std::va_list arguments;
  va_start(arguments, option);
  const CURLcode result = forwardOption(curl().easySetopt, handle, option, arguments);
  va_end(arguments);
  return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  // Every query takes one pointer to where its answer goes.
  std::va_list arguments;
  va_start(arguments, info);
  void* answer = va_arg(arguments, void*);
  va_end(arguments);
  return curl().easyGetinfo(handle, info, answer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().slistAppend(list, text);
}

void curl_slist_free_all(curl_slist* list) { curl().slistFreeAll(list); }

CURLM* curl_multi_init() { return curl().multiInit(); }

CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().multiCleanup(multi); }

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  std::va_list arguments;
  va_start(arguments, option);
  const CURLMcode result = forwardOption(curl().multiSetopt, multi, option, arguments);
  va_end(arguments);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().multiAddHandle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().multiRemoveHandle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().multiPerform(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ready) {
  return curl().multiPoll(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi) { return curl().multiWakeup(multi); }

CURLMcode curl_multi_timeout(CURLM* multi, long* timeoutMs) {
  return curl().multiTimeout(multi, timeoutMs);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return curl().multiInfoRead(multi, queued);
}

}  // extern "C"

#pragma GCC diagnostic pop

// The boundary between the URL session and libcurl: the network module's table of functions, and
// the typed calls the session makes through it.
//
// libcurl brings some thirty shared libraries of its own (TLS, Kerberos, LDAP, SSH, ...), whose
// mapping and binding cost every process that links them at start more than a small request takes
// as a whole, and most commands of the programs that link the URL session load nothing over the
// network. So the code that calls libcurl is a module of its own (libquillory-curl.so), opened on
// the first call as platform/foundation/LoadableModule.h describes; the programs link only the
// small client of CurlModuleClient.cpp.
//
// No call crosses the boundary with a variable argument list. libcurl's setopt and getinfo take
// their value through `...` and read it as the type the option's number says; so every option the
// session uses is declared below once, with its value type, which the compiler checks against the
// group libcurl's numbering puts the option in; each value type has an entry of its own in the
// table, which passes the value on to libcurl as exactly that type.
//
//   curl::set(easy, curl::url, "https://example.com/");
//   long status = 0;
//   curl::get(easy, curl::responseCode, status);
//
// A program that cannot open its module stops with the places searched and the loader's reason,
// as it would have stopped at start had libcurl been linked into it and been missing.
#pragma once

#include <curl/curl.h>

#include <cstddef>

namespace platform::curl {

// Raised when the table changes in a way an older module cannot serve.
inline constexpr int kInterfaceVersion = 1;

struct Functions {
  int version = kInterfaceVersion;
  std::size_t size = sizeof(Functions);

  CURLcode (*globalInit)(long flags) = nullptr;

  CURL* (*easyInit)() = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  void (*easyReset)(CURL*) = nullptr;
  CURLcode (*easySetLong)(CURL*, CURLoption, long) = nullptr;
  CURLcode (*easySetOffset)(CURL*, CURLoption, curl_off_t) = nullptr;
  CURLcode (*easySetText)(CURL*, CURLoption, const char*) = nullptr;
  CURLcode (*easySetObject)(CURL*, CURLoption, void*) = nullptr;
  CURLcode (*easySetList)(CURL*, CURLoption, curl_slist*) = nullptr;
  CURLcode (*easySetWriteCallback)(CURL*, CURLoption, curl_write_callback) = nullptr;
  CURLcode (*easyGetLong)(CURL*, CURLINFO, long*) = nullptr;
  CURLcode (*easyGetOffset)(CURL*, CURLINFO, curl_off_t*) = nullptr;
  CURLcode (*easyGetText)(CURL*, CURLINFO, char**) = nullptr;

  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;

  CURLM* (*multiInit)() = nullptr;
  CURLMcode (*multiCleanup)(CURLM*) = nullptr;
  CURLMcode (*multiSetLong)(CURLM*, CURLMoption, long) = nullptr;
  CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multiPerform)(CURLM*, int* running) = nullptr;
  CURLMcode (*multiPoll)(CURLM*, curl_waitfd extra[], unsigned extraCount, int timeoutMs,
                         int* ready) = nullptr;
  CURLMcode (*multiWakeup)(CURLM*) = nullptr;
  CURLMcode (*multiTimeout)(CURLM*, long* timeoutMs) = nullptr;
  CURLMsg* (*multiInfoRead)(CURLM*, int* queued) = nullptr;
};

// The module's one exported symbol.
inline constexpr const char* kEntryPoint = "quillory_curl_functions";

// The module file, and the variable that names another file to open instead (tests, unusual
// installs).
inline constexpr const char* kModuleFileName = "libquillory-curl.so";
inline constexpr const char* kModuleEnvironmentVariable = "QUILLORY_CURL_MODULE";

// The module's table, opening the module on the first call. Thread-safe.
[[nodiscard]] const Functions& functions();

// ---- libcurl's functions of fixed arguments, under their own names less the prefix.

inline CURLcode globalInit(long flags) { return functions().globalInit(flags); }
inline CURL* easyInit() { return functions().easyInit(); }
inline void easyCleanup(CURL* easy) { functions().easyCleanup(easy); }
inline void easyReset(CURL* easy) { functions().easyReset(easy); }
inline curl_slist* slistAppend(curl_slist* list, const char* text) {
  return functions().slistAppend(list, text);
}
inline void slistFreeAll(curl_slist* list) { functions().slistFreeAll(list); }
inline CURLM* multiInit() { return functions().multiInit(); }
inline CURLMcode multiCleanup(CURLM* multi) { return functions().multiCleanup(multi); }
inline CURLMcode multiAddHandle(CURLM* multi, CURL* easy) {
  return functions().multiAddHandle(multi, easy);
}
inline CURLMcode multiRemoveHandle(CURLM* multi, CURL* easy) {
  return functions().multiRemoveHandle(multi, easy);
}
inline CURLMcode multiPerform(CURLM* multi, int* running) {
  return functions().multiPerform(multi, running);
}
inline CURLMcode multiPoll(CURLM* multi, curl_waitfd extra[], unsigned extraCount, int timeoutMs,
                           int* ready) {
  return functions().multiPoll(multi, extra, extraCount, timeoutMs, ready);
}
inline CURLMcode multiWakeup(CURLM* multi) { return functions().multiWakeup(multi); }
inline CURLMcode multiTimeout(CURLM* multi, long* timeoutMs) {
  return functions().multiTimeout(multi, timeoutMs);
}
inline CURLMsg* multiInfoRead(CURLM* multi, int* queued) {
  return functions().multiInfoRead(multi, queued);
}

// ---- Value types, each with the range of numbers libcurl gives the options of that type (the
// same for the multi handle's options), and the table entry that passes it on. Texts, objects and
// lists share one range, as they share one way of passing; the declarations below say which of
// them each option takes.

struct Long {
  using Value = long;
  static constexpr long first = CURLOPTTYPE_LONG;
  static constexpr long end = CURLOPTTYPE_OBJECTPOINT;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetLong(easy, option, value);
  }
  static CURLMcode set(CURLM* multi, CURLMoption option, Value value) {
    return functions().multiSetLong(multi, option, value);
  }
};

struct Offset {
  using Value = curl_off_t;
  static constexpr long first = CURLOPTTYPE_OFF_T;
  static constexpr long end = CURLOPTTYPE_BLOB;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetOffset(easy, option, value);
  }
};

struct Text {
  using Value = const char*;
  static constexpr long first = CURLOPTTYPE_STRINGPOINT;
  static constexpr long end = CURLOPTTYPE_FUNCTIONPOINT;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetText(easy, option, value);
  }
};

struct Object {
  using Value = void*;
  static constexpr long first = CURLOPTTYPE_OBJECTPOINT;
  static constexpr long end = CURLOPTTYPE_FUNCTIONPOINT;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetObject(easy, option, value);
  }
};

struct List {
  using Value = curl_slist*;
  static constexpr long first = CURLOPTTYPE_SLISTPOINT;
  static constexpr long end = CURLOPTTYPE_FUNCTIONPOINT;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetList(easy, option, value);
  }
};

struct WriteCallback {
  using Value = curl_write_callback;
  static constexpr long first = CURLOPTTYPE_FUNCTIONPOINT;
  static constexpr long end = CURLOPTTYPE_OFF_T;
  static CURLcode set(CURL* easy, CURLoption option, Value value) {
    return functions().easySetWriteCallback(easy, option, value);
  }
};

template <CURLoption Id, typename Type>
struct EasyOption {
  static_assert(Id >= Type::first && Id < Type::end,
                "libcurl numbers this option as one of another value type");
};

template <CURLMoption Id, typename Type>
struct MultiOption {
  static_assert(Id >= Type::first && Id < Type::end,
                "libcurl numbers this option as one of another value type");
};

template <CURLoption Id, typename Type>
CURLcode set(CURL* easy, EasyOption<Id, Type> /*option*/, typename Type::Value value) {
  return Type::set(easy, Id, value);
}

template <CURLMoption Id, typename Type>
CURLMcode set(CURLM* multi, MultiOption<Id, Type> /*option*/, typename Type::Value value) {
  return Type::set(multi, Id, value);
}

// The options the session sets, with the value types libcurl documents for them.
inline constexpr EasyOption<CURLOPT_URL, Text> url;
inline constexpr EasyOption<CURLOPT_PRIVATE, Object> privateData;
inline constexpr EasyOption<CURLOPT_NOSIGNAL, Long> noSignal;
inline constexpr EasyOption<CURLOPT_PROTOCOLS_STR, Text> protocols;
inline constexpr EasyOption<CURLOPT_FOLLOWLOCATION, Long> followLocation;
inline constexpr EasyOption<CURLOPT_ACCEPT_ENCODING, Text> acceptEncoding;
inline constexpr EasyOption<CURLOPT_HTTPHEADER, List> httpHeader;
inline constexpr EasyOption<CURLOPT_WRITEFUNCTION, WriteCallback> writeFunction;
inline constexpr EasyOption<CURLOPT_WRITEDATA, Object> writeData;
inline constexpr EasyOption<CURLOPT_HEADERFUNCTION, WriteCallback> headerFunction;
inline constexpr EasyOption<CURLOPT_HEADERDATA, Object> headerData;
inline constexpr EasyOption<CURLOPT_HTTPGET, Long> httpGet;
inline constexpr EasyOption<CURLOPT_NOBODY, Long> noBody;
inline constexpr EasyOption<CURLOPT_CUSTOMREQUEST, Text> customRequest;
inline constexpr EasyOption<CURLOPT_POSTFIELDSIZE_LARGE, Offset> postFieldSize;
inline constexpr EasyOption<CURLOPT_POSTFIELDS, Text> postFields;

inline constexpr MultiOption<CURLMOPT_MAX_HOST_CONNECTIONS, Long> maxHostConnections;
inline constexpr MultiOption<CURLMOPT_MAXCONNECTS, Long> maxConnections;

// ---- Answers of getinfo, typed the same way: libcurl's info numbers carry their type in the
// bits of CURLINFO_TYPEMASK.

struct LongAnswer {
  using Value = long;
  static constexpr int type = CURLINFO_LONG;
  static CURLcode get(CURL* easy, CURLINFO info, Value* answer) {
    return functions().easyGetLong(easy, info, answer);
  }
};

struct OffsetAnswer {
  using Value = curl_off_t;
  static constexpr int type = CURLINFO_OFF_T;
  static CURLcode get(CURL* easy, CURLINFO info, Value* answer) {
    return functions().easyGetOffset(easy, info, answer);
  }
};

// Text that libcurl owns; null when there is none.
struct TextAnswer {
  using Value = char*;
  static constexpr int type = CURLINFO_STRING;
  static CURLcode get(CURL* easy, CURLINFO info, Value* answer) {
    return functions().easyGetText(easy, info, answer);
  }
};

template <CURLINFO Id, typename Type>
struct Info {
  static_assert((Id & CURLINFO_TYPEMASK) == Type::type,
                "libcurl numbers this query as one of another answer type");
};

// Leaves `answer` as it was when libcurl has no answer.
template <CURLINFO Id, typename Type>
CURLcode get(CURL* easy, Info<Id, Type> /*info*/, typename Type::Value& answer) {
  return Type::get(easy, Id, &answer);
}

inline constexpr Info<CURLINFO_RESPONSE_CODE, LongAnswer> responseCode;
inline constexpr Info<CURLINFO_HEADER_SIZE, LongAnswer> headerSize;
inline constexpr Info<CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, OffsetAnswer> contentLength;
inline constexpr Info<CURLINFO_SIZE_DOWNLOAD_T, OffsetAnswer> bytesReceived;
inline constexpr Info<CURLINFO_SIZE_UPLOAD_T, OffsetAnswer> bytesSent;
inline constexpr Info<CURLINFO_REDIRECT_URL, TextAnswer> redirectURL;
inline constexpr Info<CURLINFO_EFFECTIVE_URL, TextAnswer> effectiveURL;

}  // namespace platform::curl

// The network module's side of the boundary: libcurl's functions behind a table, the module's only
// export. Each entry passes its value to libcurl's variadic functions as the one type the entry
// takes.
#include "platform/net/curl/CurlModule.h"

namespace {

using platform::curl::Functions;

const Functions kFunctions = [] {
  Functions f;
  f.globalInit = &curl_global_init;
  f.easyInit = &curl_easy_init;
  f.easyCleanup = &curl_easy_cleanup;
  f.easyReset = &curl_easy_reset;
  f.easySetLong = [](CURL* easy, CURLoption option, long value) {
    return curl_easy_setopt(easy, option, value);
  };
  f.easySetOffset = [](CURL* easy, CURLoption option, curl_off_t value) {
    return curl_easy_setopt(easy, option, value);
  };
  // libcurl copies the texts it keeps; it reads them as `char*`.
  f.easySetText = [](CURL* easy, CURLoption option, const char* value) {
    return curl_easy_setopt(easy, option, const_cast<char*>(value));
  };
  f.easySetObject = [](CURL* easy, CURLoption option, void* value) {
    return curl_easy_setopt(easy, option, value);
  };
  f.easySetList = [](CURL* easy, CURLoption option, curl_slist* value) {
    return curl_easy_setopt(easy, option, value);
  };
  f.easySetWriteCallback = [](CURL* easy, CURLoption option, curl_write_callback value) {
    return curl_easy_setopt(easy, option, value);
  };
  f.easyGetLong = [](CURL* easy, CURLINFO info, long* answer) {
    return curl_easy_getinfo(easy, info, answer);
  };
  f.easyGetOffset = [](CURL* easy, CURLINFO info, curl_off_t* answer) {
    return curl_easy_getinfo(easy, info, answer);
  };
  f.easyGetText = [](CURL* easy, CURLINFO info, char** answer) {
    return curl_easy_getinfo(easy, info, answer);
  };
  f.slistAppend = &curl_slist_append;
  f.slistFreeAll = &curl_slist_free_all;
  f.multiInit = &curl_multi_init;
  f.multiCleanup = &curl_multi_cleanup;
  f.multiSetLong = [](CURLM* multi, CURLMoption option, long value) {
    return curl_multi_setopt(multi, option, value);
  };
  f.multiAddHandle = &curl_multi_add_handle;
  f.multiRemoveHandle = &curl_multi_remove_handle;
  f.multiPerform = &curl_multi_perform;
  f.multiPoll = &curl_multi_poll;
  f.multiWakeup = &curl_multi_wakeup;
  f.multiTimeout = &curl_multi_timeout;
  f.multiInfoRead = &curl_multi_info_read;
  return f;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) const Functions* quillory_curl_functions() {
  return &kFunctions;
}

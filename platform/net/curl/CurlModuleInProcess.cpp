// The network module's code linked into the program itself, so that libcurl loads at start: the
// form that loading late is measured against (bench/late_loading.cpp).
#include "platform/net/curl/CurlModule.h"

extern "C" const platform::curl::Functions* quillory_curl_functions();

namespace platform::curl {

const Functions& functions() { return *quillory_curl_functions(); }

}  // namespace platform::curl

# Every third-party library the project uses, found once for all targets.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS json url)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt CONFIG REQUIRED)
# Only the log throughput benchmark links it, as the peer it measures the log back end against.
find_package(spdlog CONFIG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)

pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

find_path(ZINT_INCLUDE_DIR zint.h)
find_library(ZINT_LIBRARY zint)

# The libraries below are linked as archives into the programs that start once per request (the
# extensions, quillory-host, quillory-app), and as shared libraries into everything else. A widget
# request starts two processes; with these as shared libraries most of their time went to the
# dynamic loader (mapping, relocating and binding ICU, SQLite, Boost and the C++ runtime) before
# main ran. A program opts in with quillory_program(); tests, benchmarks and the drawing module keep
# the shared libraries (the archives are not position-independent, and thirty test programs each
# holding ICU's data would be large for no gain). Link against the Deps:: names, never the
# imported targets above, or a program would pull in the shared library as well.
#
# ICU's archive reaches its data through a direct reference, which against libicudata.so would be
# a copy relocation of the whole 30 MB at every start, and the data archive would put a 31 MB copy
# into every program: so a program links a stand-in for that reference and hands ICU the system's
# data library when it starts (platform/foundation/icudata).
function(quillory_dependency name shared_target archive)
  add_library(Deps::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(Deps::${name} PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:QUILLORY_STATIC_START>>,${archive};${ARGN},${shared_target}>")
  # Headers and compile definitions come from the imported target alike for both forms.
  set_property(TARGET Deps::${name} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    $<TARGET_PROPERTY:${shared_target},INTERFACE_INCLUDE_DIRECTORIES>)
  set_property(TARGET Deps::${name} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
    $<TARGET_PROPERTY:${shared_target},INTERFACE_COMPILE_DEFINITIONS>)
endfunction()

function(quillory_find_archive var name)
  find_library(${var} NAMES lib${name}.a REQUIRED)
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
quillory_find_archive(QUILLORY_ICUUC_ARCHIVE icuuc)
quillory_find_archive(QUILLORY_ICUI18N_ARCHIVE icui18n)
quillory_find_archive(QUILLORY_BOOST_JSON_ARCHIVE boost_json)
quillory_find_archive(QUILLORY_BOOST_URL_ARCHIVE boost_url)
quillory_find_archive(QUILLORY_BOOST_CONTAINER_ARCHIVE boost_container)
quillory_find_archive(QUILLORY_SQLITE_ARCHIVE sqlite3)
quillory_find_archive(QUILLORY_ZLIB_ARCHIVE z)
quillory_find_archive(QUILLORY_MINIZIP_ARCHIVE minizip)

# ICU's archives reference each other, so each ICU name brings both, and the data's stand-in, in the
# order that resolves them (the linker takes only the members a program uses). QUILLORY_SHARED_ICU
# links the shared libraries instead, all three of them (the plain form, for benchmarks).
add_library(quillory_system_icu_data STATIC
            ${CMAKE_CURRENT_LIST_DIR}/../platform/foundation/icudata/SystemICUData.cpp)
target_link_libraries(quillory_system_icu_data PRIVATE ICU::uc)
set(_quillory_icu_archives ${QUILLORY_ICUI18N_ARCHIVE} ${QUILLORY_ICUUC_ARCHIVE}
    quillory_system_icu_data ${QUILLORY_ICUUC_ARCHIVE} ${CMAKE_DL_LIBS} Threads::Threads m)
foreach(_icu data uc i18n)
  if(QUILLORY_SHARED_ICU)
    quillory_dependency(ICU_${_icu} ICU::${_icu} ICU::${_icu})
  else()
    quillory_dependency(ICU_${_icu} ICU::${_icu} "${_quillory_icu_archives}")
  endif()
endforeach()
quillory_dependency(Boost_json Boost::json ${QUILLORY_BOOST_JSON_ARCHIVE}
  ${QUILLORY_BOOST_CONTAINER_ARCHIVE})
quillory_dependency(Boost_url Boost::url ${QUILLORY_BOOST_URL_ARCHIVE})
quillory_dependency(SQLite SQLite::SQLite3 ${QUILLORY_SQLITE_ARCHIVE} ${CMAKE_DL_LIBS}
  Threads::Threads m)
quillory_dependency(ZLIB ZLIB::ZLIB ${QUILLORY_ZLIB_ARCHIVE})
quillory_dependency(MINIZIP PkgConfig::MINIZIP ${QUILLORY_MINIZIP_ARCHIVE} Deps::ZLIB)

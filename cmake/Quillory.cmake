# quillory_library(<target> [LINKS <targets>...])
# A module library built from every .cpp of the calling folder and its detail/ folder.
# Headers are included by their path from the project root: "platform/foundation/FileManager.h".
function(quillory_library target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# quillory_test(<target> [LINKS <targets>...])
# One test program from every .cpp of the calling folder, registered with CTest case by case.
include(GoogleTest)
function(quillory_test target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} quillory_testsupport GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    QUILLORY_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILLORY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # fontconfig keeps its caches for the life of the process; that is not our leak. Each property
  # takes one value here: a list would be split by test discovery.
  set(sanitizer_environment "")
  if(QUILLORY_SANITIZE)
    set(sanitizer_environment
        "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  endif()
  # Labelled with the program's name, so that a run can pick whole programs (ctest -L).
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${target}
               ENVIRONMENT "QUILLORY_BINARY_DIR=${PROJECT_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "${sanitizer_environment}")
endfunction()

# quillory_program(<target>)
# A program started once per request: links the libraries of the Deps:: targets and the C++
# runtime into itself (see cmake/Dependencies.cmake), so that it starts without the dynamic loader
# resolving them. Sanitizer builds keep them shared, as the sanitizer runtime expects.
function(quillory_program target)
  if(QUILLORY_SANITIZE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES QUILLORY_STATIC_START ON)
  # Relative relocations packed: the loader reads a few kilobytes instead of some 400 KB.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                      LINKER:-z,pack-relative-relocs)
endfunction()

# quillory_loadable_module(<target> <name> <sources>...)
# A module that programs open on first use (platform/foundation/LoadableModule.h), built as
# lib/quillory/lib<name>.so of the build; only its entry point is exported.
function(quillory_loadable_module target name)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quillory
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${target} PRIVATE LINKER:--as-needed)
  if(NOT QUILLORY_SANITIZE)
    # A sanitizer build leaves the sanitizer runtime to the program that opens the module.
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# Text recognition of image files: Tesseract with Leptonica, added to the
# library when both are installed. Without them every recognition answers
# that this system has no OCR.
pkg_check_modules(MARLOVENT_TESSERACT IMPORTED_TARGET tesseract lept)
if(MARLOVENT_TESSERACT_FOUND)
  file(GLOB MARLOVENT_TESSERACT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/tesseract/*.cpp)
  target_sources(marlovent_lib PRIVATE ${MARLOVENT_TESSERACT_SOURCES})
  target_link_libraries(marlovent_lib PUBLIC PkgConfig::MARLOVENT_TESSERACT)
  target_compile_definitions(marlovent_lib PUBLIC MARLOVENT_HAVE_TESSERACT=1)
  find_program(MARLOVENT_TESSERACT_CLI tesseract)
else()
  message(STATUS "Tesseract not found: OCR answers that it is unavailable")
endif()

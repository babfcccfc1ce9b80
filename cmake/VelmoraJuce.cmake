# Module settings shared by every target that compiles JUCE.
function (velmora_configure_juce_target target)
    target_compile_definitions (${target} PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        # Debug builds print "JUCE v7.0.5" before main, which would reach the
        # tools' output (and a host's log through the plug-in).
        $<$<CONFIG:Debug>:JUCE_DISABLE_JUCE_VERSION_PRINTING=1>)

    # Debian's JUCE leaves zlib, libpng and libjpeg to the system.
    if (CMAKE_CROSSCOMPILING AND MINGW)
        target_link_libraries (${target} PUBLIC ${VELMORA_WINDOWS_IMAGE_LIBS})
    else()
        find_package (PkgConfig REQUIRED)
        pkg_check_modules (VELMORA_SYSTEM_CODECS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
        target_link_libraries (${target} PUBLIC PkgConfig::VELMORA_SYSTEM_CODECS)
    endif()
endfunction()

# Our own sources are held to JUCE's recommended warnings, as errors; JUCE's sources,
# which reach a target through its module libraries, are not ours and keep their own.
# Call once a target has all its sources, from the directory that adds them.
function (velmora_warning_flags target)
    get_target_property (sources ${target} SOURCES)
    get_target_property (flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
    if (VELMORA_WARNINGS_AS_ERRORS)
        list (APPEND flags -Werror)
    endif()
    foreach (source IN LISTS sources)
        if (NOT source MATCHES "^\\$<" AND NOT source MATCHES "JuceLibraryCode")
            set_property (SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()

# Lets tests and tools link a target's compiled JUCE without compiling it again:
# they get its include paths and definitions, and link its archive.
function (velmora_expose_shared_code target alias)
    add_library (${alias} INTERFACE)
    target_link_libraries (${alias} INTERFACE ${target})
    target_include_directories (${alias} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${alias} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>
        # The one version, from project(), for the tools and tests.
        VELMORA_VERSION="${PROJECT_VERSION}")
endfunction()

# expat reads the XML that hosts and files hand us. Linux desktops all have it
# (Fontconfig needs it); the Windows module links a static MinGW build of it.
function (velmora_link_expat target)
    if (CMAKE_CROSSCOMPILING AND MINGW)
        target_compile_definitions (${target} PUBLIC XML_STATIC)
        target_link_libraries (${target} PUBLIC "${VELMORA_WINDOWS_DEPS}/lib/libexpat.a")
    else()
        find_package (PkgConfig REQUIRED)
        pkg_check_modules (VELMORA_EXPAT REQUIRED IMPORTED_TARGET expat)
        target_link_libraries (${target} PUBLIC PkgConfig::VELMORA_EXPAT)
    endif()
endfunction()

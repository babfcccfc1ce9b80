# The Windows module; included from tests/CMakeLists.txt, so paths are
# relative to tests/. In the Linux build (VELMORA_WINDOWS_TESTS=ON) these
# tests cross-build it next to this build, check the DLL, run the Windows test
# suites under wine and compare its renders with the Linux module's. In the
# Windows build they add the tests that only make sense on Windows.

# Asks a built module the same questions on either platform (state, editor).
add_executable (velmora-module-probe windows/ModuleProbe.cpp)
target_link_libraries (velmora-module-probe PRIVATE VelmoraHost)
velmora_warning_flags (velmora-module-probe)
add_dependencies (velmora-module-probe Velmora_VST3)

if (WIN32)
    # Runs inside the Windows build, under wine: per-user folders as Windows has
    # them. Alone, as its preset briefly sits in the one AppData folder that the
    # plug-ins of the other suites see too.
    add_executable (velmora_windows_platform_tests
        windows/WindowsPresetFolderTests.cpp
        support/JuceTestMain.cpp)
    target_include_directories (velmora_windows_platform_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries (velmora_windows_platform_tests PRIVATE VelmoraSharedCode GTest::gtest)
    velmora_warning_flags (velmora_windows_platform_tests)
    gtest_discover_tests (velmora_windows_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                          PROPERTIES TIMEOUT 300 LABELS velmora_windows_platform_tests RUN_SERIAL TRUE)
    return()
endif()

set (VELMORA_WINDOWS_BUILD "${CMAKE_BINARY_DIR}/windows")
set (VELMORA_WINDOWS_DLL
    "${VELMORA_WINDOWS_BUILD}/Velmora_artefacts/Release/VST3/Velmora.vst3/Contents/x86_64-win/Velmora.vst3")
set (windowsScripts "${CMAKE_CURRENT_LIST_DIR}")

add_test (NAME windows.build
    COMMAND "${PROJECT_SOURCE_DIR}/tools/build-windows.sh" "${VELMORA_WINDOWS_BUILD}" --tests)
set_tests_properties (windows.build PROPERTIES
    FIXTURES_SETUP velmora_windows LABELS windows TIMEOUT 3600)

add_test (NAME windows.module
    COMMAND "${windowsScripts}/check-module.sh" "${VELMORA_WINDOWS_DLL}")

# The controls' tests that feed mouse events into a real window through its peer fail
# under wine (the window sits off screen and never sees them as a desktop would); their
# logic is the same on both platforms and runs in the Linux suites.
set (windowsOnlyOnLinux
    "^ToggleSwitch\\.(TakesClicks|Highlights|RepaintsOnly)"
    "^VintageKnob\\.(TakesClicks|DragsAtFull|ClicksReset|ShowsItsFocusRing|RepaintsOnly|KeysAndWheel)"
    "^MeterSelector\\.(ClicksOnTheCap|PressPicks|OnlyPresses|DragOut|ClosingTheWindow|WheelAccumulates|PointerGlides)")
list (JOIN windowsOnlyOnLinux "|" windowsExcluded)
add_test (NAME windows.suites
    COMMAND "${windowsScripts}/run-windows-suites.sh" "${VELMORA_WINDOWS_BUILD}" -E "${windowsExcluded}")

set (VELMORA_WINDOWS_BUNDLE "${VELMORA_WINDOWS_BUILD}/Velmora_artefacts/Release/VST3/Velmora.vst3")
add_test (NAME windows.vst3_validator
    COMMAND "${windowsScripts}/run-windows-validator.sh" "${PROJECT_SOURCE_DIR}/../shared/validators"
            "${VELMORA_WINDOWS_BUILD}/wineprefix" "${VELMORA_WINDOWS_BUNDLE}")
set_tests_properties (windows.vst3_validator PROPERTIES
    FIXTURES_REQUIRED velmora_windows LABELS windows SKIP_RETURN_CODE 77 TIMEOUT 900)

set_tests_properties (windows.module windows.suites PROPERTIES
    FIXTURES_REQUIRED velmora_windows LABELS windows TIMEOUT 1800)

# The one wine prefix of this build goes once every test that needs it is done.
add_test (NAME windows.cleanup
    COMMAND "${windowsScripts}/remove-wine-prefix.sh" "${VELMORA_WINDOWS_BUILD}/wineprefix")
set_tests_properties (windows.cleanup PROPERTIES
    FIXTURES_CLEANUP velmora_windows LABELS windows TIMEOUT 120)

# Linux side by side with Windows: the same questions to both modules.
add_executable (velmora_windows_tests
    windows/TwoPlatforms.cpp
    windows/WindowsRenderTests.cpp
    windows/WindowsStateTests.cpp
    windows/WindowsEditorTests.cpp
    support/JuceTestMain.cpp)
target_include_directories (velmora_windows_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries (velmora_windows_tests PRIVATE VelmoraHost GTest::gtest)
target_compile_definitions (velmora_windows_tests PRIVATE
    VELMORA_TEST_PLUGIN="${VELMORA_TEST_PLUGIN}"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_RENDER_TOOL="$<TARGET_FILE:velmora-render>"
    VELMORA_PROBE_TOOL="$<TARGET_FILE:velmora-module-probe>"
    VELMORA_WINDOWS_DLL="${VELMORA_WINDOWS_DLL}"
    VELMORA_WINDOWS_RENDER_TOOL="${VELMORA_WINDOWS_BUILD}/velmora-render.exe"
    VELMORA_WINDOWS_PROBE_TOOL="${VELMORA_WINDOWS_BUILD}/tests/velmora-module-probe.exe"
    VELMORA_WINE_RUN="${PROJECT_SOURCE_DIR}/tools/windows/wine-run.sh"
    VELMORA_WINE_PREFIX="${VELMORA_WINDOWS_BUILD}/wineprefix"
    VELMORA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
velmora_warning_flags (velmora_windows_tests)
add_dependencies (velmora_windows_tests velmora-render velmora-module-probe)
gtest_discover_tests (velmora_windows_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                      PROPERTIES TIMEOUT 600 LABELS windows FIXTURES_REQUIRED velmora_windows)

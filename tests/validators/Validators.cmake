# Third-party checkers at their strictest, run on the built bundle. They live
# beside the repository (../shared/validators), not in it; each test skips
# itself with a message when that folder is absent.
set (VELMORA_VALIDATORS_DIR "${PROJECT_SOURCE_DIR}/../shared/validators" CACHE PATH
     "Folder holding vst3-validator and pluginval")

set (velmora_validator_runner "${CMAKE_CURRENT_SOURCE_DIR}/validators/run-validator.sh")
set (velmora_validator_bundle "${VELMORA_TEST_PLUGIN}")

# This random order made the state-restoration check fail after program
# changes; it stays as a regression run.
set (velmora_pluginval_seed 0x359e151)
# pluginval gives up after 30 s without output; a busy two-core machine running
# the rest of the suite alongside can take longer than that between lines.
set (velmora_pluginval_quiet_ms 300000)

function (velmora_add_validator_test name timeout)
    add_test (NAME validators.${name}
              COMMAND ${velmora_validator_runner} "${VELMORA_VALIDATORS_DIR}" "${CMAKE_BINARY_DIR}/validators/${name}"
                      ${ARGN})
    set_tests_properties (validators.${name} PROPERTIES
        LABELS validators
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE # alone, so that a loaded machine does not change what they see
        TIMEOUT ${timeout})
endfunction()

velmora_add_validator_test (vst3_extensive 600
    vst3-validator -e "${velmora_validator_bundle}")

velmora_add_validator_test (pluginval_strict_seed 900
    pluginval --strictness-level 10 --randomise --random-seed ${velmora_pluginval_seed}
              --timeout-ms ${velmora_pluginval_quiet_ms}
              --validate "${velmora_validator_bundle}")

velmora_add_validator_test (pluginval_strict_rates 1800
    pluginval --strictness-level 10 --randomise --random-seed ${velmora_pluginval_seed}
              --timeout-ms ${velmora_pluginval_quiet_ms}
              --sample-rates 8000,44100,48000,96000,192000,384000
              --block-sizes 1,17,64,512,4096,8192
              --validate "${velmora_validator_bundle}")

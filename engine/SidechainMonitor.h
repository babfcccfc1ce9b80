#pragma once

#include <cstdint>

// Watches the side-chain key for the display: a held peak level falling per block, and
// whether a key has been heard lately. Whether the key is used for detection is not its business.
class SidechainMonitor
{
public:
    static constexpr float floorDb = -120.0f;
    static constexpr float fallPerBlockDb = 3.0f;
    static constexpr float activeAboveDb = -70.0f;
    static constexpr double holdSeconds = 2.0;
    static constexpr std::int64_t holdSamplesWithoutRate = 96000;
    static constexpr std::int64_t neverHeard = std::int64_t (1) << 30;

    // A block with key channels and samples. Non-finite samples are not heard.
    void process (const float* const* keyChannels, int numKeyChannels, int numSamples, double hostSampleRate) noexcept;

    // A block without key: the bus is off, delivers no channels, or the block is empty.
    void processWithoutKey (bool keyBusEnabled, int numSamples) noexcept;

    // The hold for a rate the host reports: two seconds of samples, 96000 without a rate
    // (zero or below), and the previous hold for a rate that is not a number, infinite, or
    // so large that two seconds of it do not fit the counter.
    std::int64_t holdFor (double hostSampleRate) noexcept;

    float levelDb = floorDb;
    bool active = false;
    std::int64_t samplesSinceKey = neverHeard;         // since the last block above activeAboveDb
    std::int64_t holdSamples = holdSamplesWithoutRate; // the last usable hold
};
